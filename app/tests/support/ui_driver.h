#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;

// Drives the real controls of a running window the way a user does: mouse clicks at the centre
// of a control, key events into the focused field, a combo box opened and its entry clicked.
// Controls are found by objectName (visible ones first), popups and dialogs included.
class UiDriver
{
public:
    explicit UiDriver(QQuickWindow *window = nullptr) : m_window(window) {}

    void setWindow(QQuickWindow *window) { m_window = window; }
    QQuickWindow *window() const { return m_window; }

    // The object with this objectName; a visible one when there are several. nullptr: none.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;

    // Waits until a visible object (an item shown, a popup opened) has this objectName.
    bool waitFor(const QString &objectName, int timeoutMs = 5000) const;
    // Waits until no visible object has this objectName.
    bool waitGone(const QString &objectName, int timeoutMs = 5000) const;
    // Waits for an opened dialog (popup) and returns it.
    QObject *waitForDialog(const QString &objectName, int timeoutMs = 5000) const;

    // A left click at the centre of the control, scrolled into view first when it sits in a
    // scrolling area (the way a user scrolls to it).
    bool click(const QString &objectName);
    bool clickItem(QQuickItem *item);
    // Turns the mouse wheel over the nearest scrolling area that holds the item until the item
    // is wholly inside that area's visible part; false when the scrolling stops short of it.
    bool scrollIntoView(QQuickItem *item);
    // The part of the window where the item can be seen: its scrolling area's visible part (or
    // the window) clipped to the window.
    QRectF visibleArea(QQuickItem *item) const;
    // Wheel steps over a point of the window (120 per notch; positive scrolls up).
    void wheelAt(const QPointF &windowPoint, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // A left click at a point of the window (for example outside a dialog).
    void clickAt(const QPointF &windowPoint);

    // Focuses the field by clicking it, clears it, and types the text key by key.
    bool enterText(const QString &objectName, const QString &text);

    // Opens the combo box, clicks its entry at `index` in the popup list.
    bool chooseComboEntry(const QString &objectName, int index);

    // The "text" property of the object (labels, fields, dialogs' text).
    QString text(const QString &objectName) const;

    static bool isShown(QObject *object);

private:
    QQuickWindow *m_window;
};
