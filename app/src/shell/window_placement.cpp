#include "window_placement.h"

#include "preference_store.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <utility>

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

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestMs);
    connect(&m_rest, &QTimer::timeout, this, &WindowPlacement::write);
    // The last placement of a window that closes before it rested.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::write);
}

WindowPlacement::~WindowPlacement()
{
    write();
}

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
    for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(m_window, changed, this, &WindowPlacement::note);
    connect(m_window, &QWindow::windowStateChanged, this, &WindowPlacement::note);
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            write(); // closed: what was noted is written now
    });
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

void WindowPlacement::note()
{
    // A window being hidden or torn down reports a placement the user never chose.
    if (!m_window || !m_window->isVisible())
        return;
    const Qt::WindowStates state = m_window->windowStates();
    // The size and position of the window as the user left it, not those of a maximized or
    // full-screen window: restoring the window from maximized brings that size back.
    const bool asLeft = !(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    m_noted = Placement{asLeft ? m_window->geometry() : QRect(), bool(state & Qt::WindowMaximized)};
    m_rest.start();
}

void WindowPlacement::write()
{
    m_rest.stop();
    const std::optional<Placement> noted = std::exchange(m_noted, std::nullopt);
    if (!noted)
        return;
    PreferenceStore *store = PreferenceStore::open();
    if (!store) {
        // The store said why once; the placement is not kept this run.
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        return;
    }
    QSettings &settings = store->settings();
    settings.beginGroup(kGroup);
    if (!noted->geometry.isEmpty()) {
        settings.setValue(QStringLiteral("x"), noted->geometry.x());
        settings.setValue(QStringLiteral("y"), noted->geometry.y());
        settings.setValue(QStringLiteral("width"), noted->geometry.width());
        settings.setValue(QStringLiteral("height"), noted->geometry.height());
    }
    settings.setValue(QStringLiteral("maximized"), noted->maximized);
    settings.endGroup();
    settings.sync(); // one rewrite of the file, now
}
