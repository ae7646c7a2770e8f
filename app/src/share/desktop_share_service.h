#pragma once
// Sharing on a desktop: the share sheet of the desktop (DesktopShareSheet) offers e-mail, another
// program and a saved copy. A phone build installs the platform's share sheet in its place.

#include "share_service.h"

class DesktopShareService : public ShareService
{
public:
    void shareFiles(const QStringList &paths, const QString &text, std::function<void(bool)> done) override;

    // "Open with": the desktop portal's chooser of applications over D-Bus where a portal runs,
    // otherwise the desktop's default handler for the file.
    static void openWithChooser(const QString &path, std::function<void(bool)> done);

private:
    static bool portalPresent();
    static void shareThroughPortal(const QString &path, std::function<void(bool)> done);
};
