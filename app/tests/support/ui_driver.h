#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

class QAccessibleInterface;
class QQuickItem;
class QQuickWindow;

// Drives the real controls of a running window the way a user does: mouse clicks at the centre
// of a control, key events into the focused field, a combo box opened and its entry clicked, or
// the keyboard alone (Tab to a control, keys into whatever has the focus). Controls are found by
// objectName (visible ones first), popups and dialogs included. It also reads the window as an
// assistive tool does, through Qt's accessibility interfaces.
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

    // Opens the combo box (unless its list is open already), clicks its entry at `index` in the
    // popup list.
    bool chooseComboEntry(const QString &objectName, int index);

    // --- keyboard alone
    // One key press and release into the window, then the events it caused are processed.
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types the text key by key into whatever has the focus.
    void typeText(const QString &text);
    // The item with the keyboard focus, and the objectName of it or of its nearest named
    // ancestor (a spin box's text input answers with the spin box's name).
    QQuickItem *focusedItem() const;
    QString focusedName() const;
    // Presses Tab (Shift+Tab when `backwards`) until the named control has the focus; false when
    // it has not after `maxPresses`.
    bool tabTo(const QString &objectName, bool backwards = false, int maxPresses = 40);
    // The names focus visits on `presses` presses of Tab (or Shift+Tab).
    QStringList tabSequence(int presses, bool backwards = false);

    // --- as an assistive tool reads it
    // Switches Qt's accessibility on for the process, as a connecting assistive tool does: from
    // then on controls publish their roles, names and states as they are created.
    static void activateAccessibility();
    // Qt's accessibility interface of the named object, or of an item (nullptr: none).
    static QAccessibleInterface *accessible(QObject *object);
    QString accessibleName(const QString &objectName) const;
    // Every control on screen that Tab can reach and that an assistive tool cannot tell apart:
    // no accessibility interface, no role, or an empty name. One line per problem; empty when
    // there is none.
    QStringList unnamedControls() const;

    // The "text" property of the object (labels, fields, dialogs' text).
    QString text(const QString &objectName) const;

    static bool isShown(QObject *object);

private:
    QQuickWindow *m_window;
};
