#include "start_state.h"

#include "document_download_cache.h"
#include "navigator.h"
#include "preference_store.h"
#include "share_folder.h"

namespace {
int &delay()
{
    static int milliseconds = 4000;
    return milliseconds;
}
} // namespace

StartState::StartState(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StartState::route);
}

void StartState::setRoutingDelay(int milliseconds)
{
    delay() = milliseconds;
}

int StartState::routingDelay()
{
    return delay();
}

void StartState::startTime()
{
    if (m_started)
        return;
    m_started = true;
    // Kept and shared copies outlive no bound because the app was quit without a sign-out: their
    // age and size limits apply at every start, not only when the next document is opened.
    DocumentDownloadCache::tidyNow();
    ShareFolder::removeOlderThan(ShareFolder::kKeepSeconds);
    m_timer.start(delay());
}

void StartState::route()
{
    // A store that cannot be read, or holds a value of another type under a key, counts as
    // "not signed in".
    PreferenceStore *store = PreferenceStore::open();
    const std::optional<ResultLogin> session = store ? store->storedSession() : std::nullopt;
    if (session)
        Navigator::instance()->showHome(*session);
    else
        Navigator::instance()->showLogin();
}
