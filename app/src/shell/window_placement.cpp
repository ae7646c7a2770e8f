/*
 * Restores the window's saved geometry once, when the QML component completes, and from then on
 * saves on each change of position, size or state. Both directions go through the same settings
 * group of the preference store, and without a store the window is simply left alone. The window
 * property has to be set before completion, because setWindow itself neither restores nor connects
 * anything.
 */
#include "window_placement.h"

#include "preference_store.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("window");

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    // Widened before multiplying, so the area of a large overlap does not overflow int.
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent) {}

void WindowPlacement::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    m_window = window;
    emit windowChanged();
}

QRect WindowPlacement::fitToScreens(const QRect &saved, const QList<QRect> &availableAreas)
{
    if (availableAreas.isEmpty())
        return saved;
    QRect area = availableAreas.first();
    qint64 best = 0;
    for (const QRect &candidate : availableAreas) {
        // Strictly greater: on a tie the earlier area stays, and with no overlap at all the first
        // one does.
        if (const qint64 common = overlap(saved, candidate); common > best) {
            best = common;
            area = candidate;
        }
    }
    // The size is bounded first so that the upper limits below cannot fall under the lower ones,
    // which std::clamp requires.
    QRect fitted(saved.topLeft(), saved.size().boundedTo(area.size()));
    // QRect::right() is left + width - 1, hence the + 1. Example: an 800 wide window saved at x =
    // 1800 on an area from 0 to 1919 gets the limit 1919 + 1 - 800 = 1120 and moves there.
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

void WindowPlacement::componentComplete()
{
    if (!kRemembers || !m_window || m_restored)
        return;
    m_restored = true;
    restore();
    // Connected only after restore(), so applying the saved geometry does not trigger a save of
    // half-restored values.
    for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(m_window, changed, this, &WindowPlacement::save);
    connect(m_window, &QWindow::windowStateChanged, this, &WindowPlacement::save);
}

void WindowPlacement::restore()
{
    PreferenceStore *store = PreferenceStore::open();
    if (!store)
        return;
    QSettings &settings = store->settings();
    settings.beginGroup(kGroup);
    bool valid = true;
    const auto number = [&](const QString &key) {
        bool ok = false;
        const int value = settings.value(key).toInt(&ok);
        valid = valid && ok;
        // One missing or non-numeric value makes the whole placement invalid; the lambda still
        // returns 0 for it, and the check below rejects the rectangle.
        return value;
    };
    const QRect saved(number(QStringLiteral("x")), number(QStringLiteral("y")), number(QStringLiteral("width")),
                      number(QStringLiteral("height")));
    const bool maximized = settings.value(QStringLiteral("maximized")).toString() == QLatin1String("true");
    settings.endGroup();
    // A placement smaller than the window allows, or none at all, leaves the window as it is.
    if (!valid || saved.width() < std::max(m_window->minimumWidth(), 1)
        || saved.height() < std::max(m_window->minimumHeight(), 1))
        return;
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    m_window->setGeometry(fitToScreens(saved, areas));
    // Set after the geometry, so the window has its ordinary size to go back to when it leaves the
    // maximized state.
    if (maximized)
        m_window->setWindowState(Qt::WindowMaximized);
}

void WindowPlacement::save()
{
    // A window being hidden or torn down reports a placement the user never chose.
    if (!m_window || !m_window->isVisible())
        return;
    PreferenceStore *store = PreferenceStore::open();
    if (!store) {
        // The store said why once; the placement is not kept this run.
        disconnect(m_window, nullptr, this, nullptr);
        return;
    }
    QSettings &settings = store->settings();
    settings.beginGroup(kGroup);
    const Qt::WindowStates state = m_window->windowStates();
    // The size and position of the window as the user left it, not those of a maximized or
    // full-screen window: restoring the window from maximized brings that size back.
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        settings.setValue(QStringLiteral("x"), m_window->x());
        settings.setValue(QStringLiteral("y"), m_window->y());
        settings.setValue(QStringLiteral("width"), m_window->width());
        settings.setValue(QStringLiteral("height"), m_window->height());
    }
    // Written in every state, unlike the geometry: maximizing changes just this flag and keeps the
    // last ordinary rectangle. The bool reads back as the text "true", which restore() compares
    // with.
    settings.setValue(QStringLiteral("maximized"), bool(state & Qt::WindowMaximized));
    settings.endGroup();
}
