#pragma once
// The desktop's stand-in for a phone's share sheet. A share offers one file with its text, and
// the user picks what a desktop offers: an e-mail with the file attached and the text as its
// subject (the freedesktop e-mail helper), another program through the desktop portal's chooser,
// or a copy saved where the user chooses. The view (ShareSheet.qml) shows the choices.

#include "share_service.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class DesktopShareSheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY openChanged)

public:
    static DesktopShareSheet *instance();
    static DesktopShareSheet *create(QQmlEngine *, QJSEngine *);

    // Shows the choices for `path`; `done` runs once with how the share ended. An offer still open
    // is ended as cancelled first.
    void offer(const QString &path, const QString &text, ShareService::Done done);

    bool isOpen() const { return static_cast<bool>(m_done); }
    QString fileName() const;

    // The three choices and the dismissal; each ends the offer. The e-mail helper gets the file
    // under a name of safe characters only (a copy beside it when its own name has others).
    Q_INVOKABLE void sendByEmail();
    Q_INVOKABLE void openWith();
    // Ends the sheet and shows the desktop's file chooser for the copy, modal to the app's window:
    // the chosen file gets the file the sheet offered; the chooser's end ends that share.
    Q_INVOKABLE void chooseCopyTarget();
    // Saves the offered file at `target` (a local file) and ends the offer.
    Q_INVOKABLE void saveCopy(const QUrl &target);
    Q_INVOKABLE void dismiss();

    // The e-mail helper's arguments: the subject and the attachment, passed as separate
    // arguments (no shell sees them, but the helper builds a mail program's command line from
    // them: the subject is limited to safe characters here, the attachment's name by the caller).
    static QStringList emailArguments(const QString &path, const QString &subject);
    // Copies `source` to `target`, replacing a file there; false when anything failed.
    static bool copyFile(const QString &source, const QString &target);

signals:
    void openChanged();

private:
    DesktopShareSheet() = default;
    void finish(ShareService::Outcome outcome);

    QString m_path;
    QString m_text;
    ShareService::Done m_done;
};
