#pragma once
// The platform's share sheet as the app sees it: offer a list of files with a text.

#include <QString>
#include <QStringList>

#include <functional>

class ShareService
{
public:
    virtual ~ShareService() = default;

    // Offers the files and the text to whatever can receive them; `done` runs once the share
    // call has returned (true when the platform took the files).
    virtual void shareFiles(const QStringList &paths, const QString &text, std::function<void(bool)> done) = 0;

    // The service the screens use: the desktop one unless another was installed.
    static ShareService &current();
    // Installs `service` (not owned) as the current one; nullptr brings back the desktop service.
    static void setCurrent(ShareService *service);
};
