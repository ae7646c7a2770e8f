#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The two modal dialogs the screens share: the dismissible error box and the progress dialog.
// The dialogs form a stack above the screens; the view (DialogHost.qml) shows one popup per entry.
class MessageBox : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    enum Kind { ErrorBox = 0, Progress = 1 };
    Q_ENUM(Kind)

    static MessageBox *instance();
    static MessageBox *create(QQmlEngine *, QJSEngine *);

    // Error box: `body` as its content, `title` as its title. Returns the dialog's id.
    Q_INVOKABLE static int doShowError(const QString &body, const QString &title);
    // Modal progress dialog with an indeterminate indicator and `text`. Returns the dialog's id.
    Q_INVOKABLE static int showAlertDialog(const QString &text);

    // Removes the topmost dialog (the ordinary back step on the dialog stack).
    Q_INVOKABLE void closeTopmost();
    // Removes the dialog with this id, wherever it is in the stack; unknown ids are ignored.
    Q_INVOKABLE void closeDialog(int id);
    // The user gave up waiting (Back or Escape on a progress dialog): the owner of the dialog
    // hears cancelRequested and abandons its request, and the dialog is removed.
    Q_INVOKABLE void cancelProgress(int id);

    int depth() const { return static_cast<int>(m_stack.size()); }
    Q_INVOKABLE int topmostKind() const;

    // Drops every dialog (a new app frame).
    void reset();

signals:
    void opened(int id, int kind, const QString &title, const QString &text);
    void closed(int id);
    void cancelRequested(int id);
    void depthChanged();

private:
    struct Entry
    {
        int id;
        Kind kind;
    };
    // Qt 6.4 builds a default-constructible singleton itself and ignores create(); the private
    // constructor makes QML use the one instance through create().
    MessageBox() = default;
    int open(Kind kind, const QString &title, const QString &text);

    QList<Entry> m_stack;
    int m_nextId = 1;
};
