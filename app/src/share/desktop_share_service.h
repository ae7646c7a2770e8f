#pragma once
// Sharing on a desktop: the share sheet of the desktop (DesktopShareSheet) offers e-mail, another
// program and a saved copy. A phone build installs the platform's share sheet in its place.

#include "share_service.h"

class DesktopShareService : public ShareService
{
public:
    void shareFiles(const QStringList &paths, const QString &text, Done done) override;

    // "Open with": the desktop portal's chooser of applications over D-Bus where a portal runs
    // (a chooser the user closes is a cancelled share), otherwise the desktop's default handler
    // for the file (xdg-open, by its exit).
    static void openWithChooser(const QString &path, Done done);

    // Runs a desktop helper (xdg-email, xdg-open) and ends the share by its exit: shared on a zero
    // exit, failed on any other, on a crash or when it cannot start.
    static void runHelper(const QString &program, const QStringList &arguments, Done done);

private:
    static bool portalPresent();
    static void shareThroughPortal(const QString &path, Done done);
};
