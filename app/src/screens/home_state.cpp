#include "home_state.h"

#include "document_download_cache.h"
#include "navigator.h"
#include "preference_store.h"
#include "share_folder.h"

HomeState::HomeState(QObject *parent) : QObject(parent)
{}

void HomeState::setResultLogin(const ResultLogin &result)
{
    m_resultLogin = result;
    emit resultLoginChanged();
}

QString HomeState::title() const
{
    return QStringLiteral("Módulo de Contratos[") + m_resultLogin.data().username() + QLatin1Char(']');
}

void HomeState::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit currentIndexChanged();
}

QString HomeState::getPage(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("AdhesionPage");
    case 1:
        return QStringLiteral("TerminacionPage");
    default:
        return QStringLiteral("Statistics");
    }
}

void HomeState::setConfirmationOpen(bool open)
{
    if (open == m_confirmationOpen)
        return;
    m_confirmationOpen = open;
    emit confirmationOpenChanged();
}

void HomeState::showAlertDialog()
{
    setConfirmationOpen(true);
}

void HomeState::returnToPage()
{
    setConfirmationOpen(false);
}

void HomeState::closeSession()
{
    releaseSession();
    forgetDocuments();
    setConfirmationOpen(false);
    Navigator::instance()->showSplash();
}

void HomeState::forgetDocuments()
{
    DocumentDownloadCache::clear();
    ShareFolder::removeOlderThan(0);
}

void HomeState::releaseSession()
{
    // A store that cannot be opened is left as it is; the next splash routing reads whatever
    // "LOGGED" still holds.
    if (PreferenceStore *store = PreferenceStore::open())
        store->writeSignOut();
}
