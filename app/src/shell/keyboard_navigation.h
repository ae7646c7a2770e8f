#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QKeyEvent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// The keyboard habits of a desktop that Qt Quick leaves to the platform's theme, for the app
// window:
// - Return and Enter press the focused button, as Space does (Qt's generic theme, the one used
//   outside a full desktop session, presses buttons with Space only);
// - a control that takes the keyboard focus is scrolled into the visible part of every scrolling
//   area that holds it, so Tab never moves to a control the user cannot see;
// - when the focus is lost (a dialog or the drawer closed, the viewer went back to the search),
//   it returns to the control that had it last and is still there: the button that opened the
//   dialog, the row that opened the document, the drawer's entry under a closed confirmation;
// - `keyboardInUse` tells whether the user is working with the keyboard: a key press sets it, a
//   mouse press or a touch clears it. The focus frame shows only while it is set, the way a
//   browser shows the focus ring for the keyboard and not for a tap.
class KeyboardNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboardInUse READ keyboardInUse NOTIFY keyboardInUseChanged)

public:
    static KeyboardNavigation *instance();
    static KeyboardNavigation *create(QQmlEngine *, QJSEngine *);

    // Serves this window from now on (one window at a time: the app has one).
    void watch(QQuickWindow *window);

    bool keyboardInUse() const { return m_keyboardInUse; }

    // Scrolls each scrolling area (Flickable) that holds the item, nearest first, until the item
    // lies wholly inside its visible part, or as much of it as fits. A scrolling area may ask for
    // room kept clear at its lower edge (a button floating over it) with a "focusClearance"
    // property in logical pixels.
    Q_INVOKABLE static void bringIntoView(QQuickItem *item);

    // Moves `item` just before (or after) its sibling `other` among their parent's children: Tab
    // visits children in that order (so does painting, which matters only where they overlap).
    Q_INVOKABLE static void placeBefore(QQuickItem *item, QQuickItem *other);
    Q_INVOKABLE static void placeAfter(QQuickItem *item, QQuickItem *other);

signals:
    void keyboardInUseChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardNavigation() = default;
    void setKeyboardInUse(bool inUse);
    void focusChanged();
    // Gives the focus back when it went nowhere (see above).
    void returnLostFocus();
    // Return or Enter on a focused button: turned into the Space key the button answers to.
    bool pressFocusedButton(QKeyEvent *event);

    QPointer<QQuickWindow> m_window;
    // The object the filter watches, compared untyped: while a window is destroyed it is only a
    // QWindow, and reading m_window then would cast it to what it no longer is.
    const QObject *m_watched = nullptr;
    QMetaObject::Connection m_focusConnection;
    // The controls that had the focus, the latest last.
    QList<QPointer<QQuickItem>> m_focusHistory;
    bool m_keyboardInUse = false;
};
