#include "ui_driver.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Walks depth-first through both QObject children and visual children, because an item's visual
// parent need not be its QObject parent. The shared `seen` set keeps an object reachable both ways
// from being listed twice.
void collect(QObject *object, const QString &name, QList<QObject *> &found, QSet<QObject *> &seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    if (object->objectName() == name)
        found.append(object);
    for (QObject *child : object->children())
        collect(child, name, found, seen);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems())
            collect(child, name, found, seen);
    }
}

QQuickItem *visualItem(QObject *object)
{
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item;
    // A popup: its visual item is the "background"/"contentItem" parent inside the overlay.
    if (QObject *content = object ? object->property("contentItem").value<QObject *>() : nullptr)
        return qobject_cast<QQuickItem *>(content);
    return nullptr;
}

QQuickItem *scrollingAreaOf(QQuickItem *item)
{
    // Starts at the parent, so a list that is itself the target is not taken for its own scrolling
    // area. The match by class name also covers types derived from Flickable, such as ListView.
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable"))
            return up;
    }
    return nullptr;
}

} // namespace

void UiDriver::wheelAt(const QPointF &windowPoint, int delta, Qt::KeyboardModifiers modifiers)
{
    // The pixel delta stays empty and only the angle delta is set, as with a plain mouse wheel;
    // 120 is one notch.
    QWheelEvent wheel(windowPoint, m_window->mapToGlobal(windowPoint), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_window, &wheel);
}

QRectF UiDriver::visibleArea(QQuickItem *item) const
{
    const QRectF window(0, 0, m_window->width(), m_window->height());
    QQuickItem *area = scrollingAreaOf(item);
    if (!area)
        return window;
    // Clipped to the window: an area reaching from y 100 to 700 in a window 600 high counts as
    // visible from 100 to 600 only.
    return area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).intersected(window);
}

bool UiDriver::scrollIntoView(QQuickItem *target)
{
    // Each wait below runs the event loop, which may delete the item; the guarded pointer then
    // ends the loop with false. A null target gives false right away.
    QPointer<QQuickItem> item(target);
    int stillSteps = 0; // wheel steps in a row that moved nothing
    for (int step = 0; step < 2000 && item; ++step) {
        QQuickItem *area = scrollingAreaOf(item);
        const QRectF visible = visibleArea(item);
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool above = rect.top() < visible.top() - 0.5;
        // An item taller than the area is done once its top is in view. In an area from 0 to 400,
        // an item at 100 to 600 still counts as below; at 0 to 500 it does not, and the loop
        // stops. Half a pixel of tolerance absorbs rounding.
        const bool below = rect.bottom() > visible.bottom() + 0.5 && rect.top() > visible.top() + 0.5;
        if (!area || (!above && !below))
            return true;
        // contentY is often 0, where qFuzzyCompare does not work, so the comparison below adds 1.0
        // to both sides.
        const qreal before = area->property("contentY").toReal();
        // A positive delta scrolls back towards the top, a negative one onwards. The wheel goes to
        // the centre of the visible part so that it lands on the area.
        wheelAt(visible.center(), above ? 120 : -120);
        // A wheel step sets the content moving on the next animation frames; wait until it has
        // started and come to rest again.
        const auto moved = [&] { return !qFuzzyCompare(1.0 + before, 1.0 + area->property("contentY").toReal()); };
        (void)QTest::qWaitFor(moved, 500);
        (void)QTest::qWaitFor([&] { return !area->property("moving").toBool(); }, 3000);
        // The first step after a pause may only start the wheel's motion; several steps in a
        // row that move nothing mean the end of the area, with the item still not in view.
        stillSteps = moved() ? 0 : stillSteps + 1;
        if (stillSteps == 3)
            return false;
    }
    return false;
}

bool UiDriver::isShown(QObject *object)
{
    if (!object)
        return false;
    // isVisible() already takes hidden parents into account; the window check rules out items that
    // are in no scene.
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item->isVisible() && item->window() != nullptr;
    // A popup counts as shown until its exit transition has ended and its dimmed background,
    // which takes every click meanwhile, is gone.
    return object->property("visible").toBool();
}

QObject *UiDriver::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    QList<QObject *> found;
    QSet<QObject *> seen;
    collect(m_window, objectName, found, seen);
    // The second walk shares `seen` with the first and adds only what that one did not reach.
    collect(m_window->contentItem(), objectName, found, seen);
    for (QObject *object : found) {
        if (isShown(object))
            return object;
    }
    // With no shown match the first hidden one is returned, so a non-null result does not mean
    // visible; callers that care also ask isShown().
    return found.value(0, nullptr);
}

QQuickItem *UiDriver::item(const QString &objectName) const
{
    return visualItem(find(objectName));
}

bool UiDriver::waitFor(const QString &objectName, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return isShown(find(objectName)); }, timeoutMs);
}

bool UiDriver::waitGone(const QString &objectName, int timeoutMs) const
{
    // Also true at once for an object that never existed, so a caller that needs to see it appear
    // must wait for that first.
    return QTest::qWaitFor([&] { return !isShown(find(objectName)); }, timeoutMs);
}

QObject *UiDriver::waitForDialog(const QString &objectName, int timeoutMs) const
{
    QObject *dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = find(objectName);
            return dialog && dialog->property("opened").toBool();
        },
        timeoutMs);
    // After a timeout a dialog that is shown but has not finished opening is still returned; null
    // means it is missing or hidden.
    return isShown(dialog) ? dialog : nullptr;
}

void UiDriver::clickAt(const QPointF &windowPoint)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, windowPoint.toPoint());
}

bool UiDriver::clickItem(QQuickItem *target)
{
    if (!target || !target->isVisible() || !target->isEnabled())
        return false;
    // A screen that is still sliding in has its controls partly outside the window: wait until
    // the control has come to rest inside it.
    const QRectF window(0, 0, m_window->width(), m_window->height());
    QPointF centre;
    QPointF previous(-1, -1);
    const bool settled = QTest::qWaitFor(
        [&] {
            if (!target)
                return false;
            centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            const bool still = centre == previous;
            previous = centre;
            return still && centre.x() >= 0 && centre.y() >= 0 && centre.x() < window.width()
                && centre.y() < window.height();
        },
        3000);
    if (!settled)
        return false;
    clickAt(centre);
    return true;
}

bool UiDriver::click(const QString &objectName)
{
    if (!waitFor(objectName) || !scrollIntoView(item(objectName)))
        return false;
    // Looked up again, since scrolling may have replaced the item found before it.
    return clickItem(item(objectName));
}

bool UiDriver::enterText(const QString &objectName, const QString &text)
{
    // Looked up before click() does its waiting, so the field must already exist when this is
    // called.
    QQuickItem *field = item(objectName);
    if (!field || !click(objectName))
        return false;
    field->forceActiveFocus();
    if (!QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000))
        return false;
    // Select all and delete, so the new text replaces the old content instead of being added to
    // it.
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window, Qt::Key_Backspace);
    typeText(text);
    // Comparing the result catches characters the field refused or changed, for example through a
    // validator or a length limit.
    return field->property("text").toString() == text;
}

bool UiDriver::chooseComboEntry(const QString &objectName, int index)
{
    QObject *combo = find(objectName);
    auto *popup = combo ? combo->property("popup").value<QObject *>() : nullptr;
    // A list already open is used as it is.
    if (!popup || (!popup->property("opened").toBool() && !click(objectName)))
        return false;
    if (!QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000))
        return false;
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    if (!list)
        return false;
    QQmlExpression scroll(qmlContext(list), list, QStringLiteral("positionViewAtIndex(%1, 1)").arg(index));
    scroll.evaluate();
    QQuickItem *entry = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
            return entry != nullptr && entry->isVisible();
        },
        3000);
    if (!entry || !clickItem(entry))
        return false;
    return QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000)
        && combo->property("currentIndex").toInt() == index;
}

void UiDriver::typeText(const QString &text)
{
    for (const QChar ch : text) {
        // ASCII letters and digits get their real key code, which equals the upper-case character:
        // 'a' gives 65, Qt::Key_A. For anything else, such as '-', the character travels only in
        // the event's text, which is what text fields insert.
        const int key = ch.isLetterOrNumber() && ch.unicode() < 128 ? QChar(ch).toUpper().unicode() : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(m_window, &press);
        QCoreApplication::sendEvent(m_window, &release);
    }
}

void UiDriver::pressKey(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, Qt::Key(key), modifiers);
    // Lets queued reactions to the key run before the caller reads the focus.
    QCoreApplication::processEvents();
}

QQuickItem *UiDriver::focusedItem() const
{
    return m_window ? m_window->activeFocusItem() : nullptr;
}

QString UiDriver::focusedName() const
{
    // Focus may sit on an unnamed inner part of a control, so the nearest named ancestor stands
    // for it. Without focus the name is empty.
    for (QQuickItem *item = focusedItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return QString();
}

bool UiDriver::tabTo(const QString &objectName, bool backwards, int maxPresses)
{
    // The name is checked before each press, so an object that already has focus takes none. Going
    // backwards sends Backtab with Shift, as a keyboard does.
    for (int i = 0; i < maxPresses && focusedName() != objectName; ++i)
        pressKey(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return focusedName() == objectName;
}

QStringList UiDriver::tabSequence(int presses, bool backwards)
{
    QStringList names;
    for (int i = 0; i < presses; ++i) {
        pressKey(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        // Recorded after the press: the starting focus is not in the list, and n presses give n
        // entries, some possibly empty.
        names << focusedName();
    }
    return names;
}

void UiDriver::activateAccessibility()
{
    QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility *accessibility = platform ? platform->accessibility() : nullptr)
        accessibility->setActive(true);
    // Set in addition to the platform's own backend, so that platforms without one are covered as
    // well.
    QAccessible::setActive(true);
}

QAccessibleInterface *UiDriver::accessible(QObject *object)
{
    // Qt's accessibility cache owns the interface, so callers must not delete it.
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

QString UiDriver::accessibleName(const QString &objectName) const
{
    QObject *object = find(objectName);
    // A popup is read through its item.
    if (object && !qobject_cast<QQuickItem *>(object)) {
        // The content item's parent is the popup's own item, which carries the accessible name.
        if (auto *content = visualItem(object))
            object = content->parentItem();
    }
    QAccessibleInterface *iface = accessible(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

namespace {

void collectTabStops(QQuickItem *item, QList<QQuickItem *> &stops)
{
    // A hidden or disabled item cuts off its whole subtree, as nothing below it can take focus.
    // The result follows the item tree, not the order in which Tab visits the controls.
    if (!item->isVisible() || !item->isEnabled())
        return;
    if (item->activeFocusOnTab())
        stops.append(item);
    for (QQuickItem *child : item->childItems())
        collectTabStops(child, stops);
}

QString describe(QQuickItem *item)
{
    QString path;
    // Names the item and up to two ancestors, innermost first, by counting the '<' marks. The
    // final mid(2) drops the leading " <", giving for example "QQuickItem/ok <QQuickRow
    // <QQuickItem/page".
    for (QQuickItem *up = item; up && path.count(QLatin1Char('<')) < 3; up = up->parentItem()) {
        path += QStringLiteral(" <") + QString::fromLatin1(up->metaObject()->className());
        if (!up->objectName().isEmpty())
            path += QLatin1Char('/') + up->objectName();
    }
    return path.mid(2);
}

} // namespace

QStringList UiDriver::unnamedControls() const
{
    QStringList problems;
    if (!m_window)
        return problems;
    // Comes before the interfaces are queried below. Without a window the method has already
    // returned an empty list, the same result as for no problems.
    activateAccessibility();
    QList<QQuickItem *> stops;
    // The window's root item holds the screens and the overlay with the open popups.
    QQuickItem *root = m_window->contentItem();
    // Climbs to the topmost item, since popups lie beside the content item and not under it.
    while (root->parentItem())
        root = root->parentItem();
    collectTabStops(root, stops);
    for (QQuickItem *item : stops) {
        QAccessibleInterface *iface = accessible(item);
        if (!iface) {
            problems << describe(item) + QStringLiteral(": not exposed to assistive tools");
            continue;
        }
        const QAccessible::Role role = iface->role();
        // Role and name are checked separately, so one control can add two entries. A name made
        // only of spaces counts as missing.
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            problems << describe(item) + QStringLiteral(": no role");
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            problems << describe(item) + QStringLiteral(": no name");
    }
    return problems;
}

QString UiDriver::text(const QString &objectName) const
{
    QObject *object = find(objectName);
    // Empty for a missing object as well as for one without text, so a test for empty text should
    // first make sure the object exists.
    return object ? object->property("text").toString() : QString();
}
