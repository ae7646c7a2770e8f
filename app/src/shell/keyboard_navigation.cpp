#include "keyboard_navigation.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace {

bool isReturnKey(const QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// One axis of a scrolling area: the content position that shows [from, to) of the content, or
// as much of its start as fits, kept inside the area's bounds.
qreal positionShowing(qreal current, qreal from, qreal to, qreal visible, qreal lowest, qreal highest)
{
    qreal position = current;
    if (to - from > visible || from < current)
        position = from;
    else if (to > current + visible)
        position = to - visible;
    return std::clamp(position, lowest, std::max(lowest, highest));
}

void showInArea(QQuickItem *area, QQuickItem *item)
{
    auto *content = area->property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const auto real = [area](const char *name) { return area->property(name).toReal(); };
    const qreal clearance = real("focusClearance");
    const qreal y = positionShowing(real("contentY"), rect.top(), rect.bottom(), area->height() - clearance,
                                    real("originY") - real("topMargin"),
                                    real("originY") + real("contentHeight") + real("bottomMargin") - area->height());
    const qreal x = positionShowing(real("contentX"), rect.left(), rect.right(), area->width(),
                                    real("originX") - real("leftMargin"),
                                    real("originX") + real("contentWidth") + real("rightMargin") - area->width());
    if (qFuzzyCompare(1.0 + y, 1.0 + real("contentY")) && qFuzzyCompare(1.0 + x, 1.0 + real("contentX")))
        return;
    QMetaObject::invokeMethod(area, "cancelFlick");
    area->setProperty("contentY", y);
    area->setProperty("contentX", x);
}

// A control the user can put the focus on: one Tab reaches, or one a click focuses (a result row
// other than the one Tab stops at).
bool isFocusable(const QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    return item->activeFocusOnTab() || (item->property("focusPolicy").toInt() & Qt::ClickFocus);
}

// The popup (its item, in the window's overlay) that holds the item; nullptr outside popups.
QQuickItem *popupOf(QQuickItem *item)
{
    for (QQuickItem *up = item; up; up = up->parentItem()) {
        if (up->inherits("QQuickPopupItem"))
            return up;
    }
    return nullptr;
}

constexpr qsizetype kHistoryLength = 16;

} // namespace

KeyboardNavigation *KeyboardNavigation::instance()
{
    static KeyboardNavigation *navigation = new KeyboardNavigation();
    return navigation;
}

KeyboardNavigation *KeyboardNavigation::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void KeyboardNavigation::watch(QQuickWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_focusConnection);
    m_window = window;
    m_watched = window;
    m_focusHistory.clear();
    setKeyboardInUse(false);
    if (!window)
        return;
    window->installEventFilter(this);
    m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardNavigation::focusChanged);
}

void KeyboardNavigation::setKeyboardInUse(bool inUse)
{
    if (inUse == m_keyboardInUse)
        return;
    m_keyboardInUse = inUse;
    emit keyboardInUseChanged();
}

void KeyboardNavigation::focusChanged()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (isFocusable(focused)) {
        m_focusHistory.removeAll(focused);
        m_focusHistory.append(focused);
        if (m_focusHistory.size() > kHistoryLength)
            m_focusHistory.removeFirst();
        if (m_keyboardInUse)
            bringIntoView(focused);
        return;
    }
    // Decided once the change that took the focus away is complete (a popup closing hands the
    // focus on in several steps).
    QTimer::singleShot(0, this, &KeyboardNavigation::returnLostFocus);
}

void KeyboardNavigation::returnLostFocus()
{
    if (!m_window)
        return;
    QQuickItem *focused = m_window->activeFocusItem();
    if (isFocusable(focused))
        return;
    // Lost: nothing has the focus, or a screen or a popup itself has it. Inside an open popup
    // that keeps the focus on its content (the progress dialog) nothing is lost.
    QQuickItem *popup = popupOf(focused);
    if (popup && popup != focused)
        return;
    for (auto it = m_focusHistory.crbegin(); it != m_focusHistory.crend(); ++it) {
        QQuickItem *candidate = *it;
        if (candidate && candidate->window() == m_window && isFocusable(candidate) && popupOf(candidate) == popup) {
            candidate->forceActiveFocus(Qt::PopupFocusReason);
            return;
        }
    }
}

void KeyboardNavigation::bringIntoView(QQuickItem *item)
{
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable"))
            showInArea(up, item);
    }
}

void KeyboardNavigation::placeBefore(QQuickItem *item, QQuickItem *other)
{
    if (item && other && item != other && item->parentItem() == other->parentItem())
        item->stackBefore(other);
}

void KeyboardNavigation::placeAfter(QQuickItem *item, QQuickItem *other)
{
    if (item && other && item != other && item->parentItem() == other->parentItem())
        item->stackAfter(other);
}

bool KeyboardNavigation::pressFocusedButton(QKeyEvent *event)
{
    QQuickItem *focused = m_window->activeFocusItem();
    if (!isReturnKey(event) || !focused || !focused->inherits("QQuickAbstractButton") || !focused->isEnabled())
        return false;
    if (event->isAutoRepeat())
        return true; // one press per press of the key
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(m_window, &space);
    return true;
}

bool KeyboardNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watched)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        setKeyboardInUse(true);
        return pressFocusedButton(static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        return pressFocusedButton(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setKeyboardInUse(false);
        return false;
    default:
        return false;
    }
}
