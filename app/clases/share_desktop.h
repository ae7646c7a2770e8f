#pragma once
// Sharing on a desktop: the desktop portal's "open with" chooser over D-Bus where a portal runs,
// otherwise the file opens with the desktop's default handler for it.

#include "clases/share_service.h"

class DesktopShareService : public ShareService
{
public:
    void shareFiles(const QStringList &paths, const QString &text, std::function<void(bool)> done) override;

private:
    static bool portalPresent();
    static void shareThroughPortal(const QString &path, std::function<void(bool)> done);
};
