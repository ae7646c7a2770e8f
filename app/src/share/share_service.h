#pragma once
// The platform's share sheet as the app sees it: offer a list of files with a text.

#include <QString>
#include <QStringList>

#include <functional>

class ShareService
{
public:
    // How a share ended: the files went where the user chose, the user chose nothing (a chooser
    // closed, a sheet dismissed), or the platform could not pass them on.
    enum class Outcome { Shared, Cancelled, Failed };
    using Done = std::function<void(Outcome)>;

    virtual ~ShareService() = default;

    // Offers the files and the text to whatever can receive them; `done` runs once, when the
    // share has ended.
    virtual void shareFiles(const QStringList &paths, const QString &text, Done done) = 0;

    // The service the screens use: the desktop one unless another was installed.
    static ShareService &current();
    // Installs `service` (not owned) as the current one; nullptr brings back the desktop service.
    static void setCurrent(ShareService *service);
};
