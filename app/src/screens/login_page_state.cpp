#include "login_page_state.h"

#include "connection_path.h"
#include "diagnostics.h"
#include "login_exchange.h"
#include "message_box.h"
#include "navigator.h"
#include "preference_store.h"

#include <utility>

LoginPageState::LoginPageState(QObject *parent) : QObject(parent)
{
    connect(MessageBox::instance(), &MessageBox::cancelRequested, this, &LoginPageState::onCancelRequested);
}

void LoginPageState::onCancelRequested(int dialogId)
{
    if (!m_exchange || dialogId != m_progressId)
        return;
    // The user gave up waiting: the form stays as it was, and no late answer is applied.
    m_exchange->abandon();
    m_exchange->deleteLater();
    m_exchange.clear();
    m_progressId = 0;
    emit busyChanged();
}

void LoginPageState::setUserName(const QString &text)
{
    if (text == m_userName)
        return;
    m_userName = text;
    emit userNameChanged();
}

void LoginPageState::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    emit passwordChanged();
}

void LoginPageState::showConnectionError(const QString &prefix)
{
    MessageBox::doShowError(prefix + ConnectionPath().loginUrl + QStringLiteral(". Intente en unos minutos!"),
                            QStringLiteral("Error al conectar"));
}

void LoginPageState::doLogin()
{
    if (m_exchange)
        return; // the progress dialog blocks a second attempt; this guards direct calls too
    m_progressId = MessageBox::showAlertDialog(QStringLiteral("Conectando al site"));
    m_exchange = new LoginExchange(this);
    connect(m_exchange, &LoginExchange::finished, this,
            [this](LoginExchange::Outcome outcome, const ResultLogin &result) {
                m_exchange->deleteLater();
                m_exchange.clear();
                emit busyChanged();

                PreferenceStore *store = nullptr;
                if (outcome == LoginExchange::Outcome::Accepted) {
                    store = PreferenceStore::open();
                    if (store)
                        store->writeLogin(result.data());
                }
                MessageBox::instance()->closeDialog(std::exchange(m_progressId, 0));

                switch (outcome) {
                case LoginExchange::Outcome::Accepted:
                    if (store) {
                        Navigator::instance()->showHome(result);
                        return;
                    }
                    break; // the store could not be opened: reported as a connection failure
                case LoginExchange::Outcome::CredentialsRefused:
                    showConnectionError(QStringLiteral("Uuario/contraseña errada en server:"));
                    return;
                case LoginExchange::Outcome::RejectedByServer:
                    showConnectionError(QStringLiteral("Error al conectar al server:"));
                    return;
                case LoginExchange::Outcome::ConnectionFailure:
                case LoginExchange::Outcome::Undecodable:
                    break;
                }
                showConnectionError(QStringLiteral("Error al conectar al server:"));
                Diagnostics::line(QStringLiteral("Error on server"));
            });
    emit busyChanged();
    m_exchange->start(m_userName, m_password);
}
