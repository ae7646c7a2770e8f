#include "contract_search_state.h"

#include "document_download_cache.h"

#include "connection_path.h"
#include "app_settings.h"
#include "contract_document.h"
#include "diagnostics.h"
#include "http_client.h"
#include "message_box.h"
#include "navigator.h"
#include "result_contract.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QVariantMap>

const QString ContractSearchState::siteErrorText = QStringLiteral("Error al conectarse al site");
const QString ContractSearchState::searchErrorText = QStringLiteral("Error al recuperar datos");
const QString ContractSearchState::documentErrorTitle = QStringLiteral("Error al recuperar contrato");
const QString ContractSearchState::documentErrorBody = QStringLiteral(
    "Documento no se encuentra disponible o no ha sido generado aún.\n"
    "Coordine con el administrador la generación del contrato antes de visualizar.");

ContractSearchState::ContractSearchState(const ScreenTexts &texts, QObject *parent)
    : QObject(parent),
      m_texts(texts),
      m_formats(QStringLiteral("Errro al recuperar Formatos"), this),
      m_customers(texts.customerErrorText, this),
      m_agencies(QStringLiteral("Errro al recuperar Agencias"), this)
{
    connect(MessageBox::instance(), &MessageBox::cancelRequested, this, &ContractSearchState::onCancelRequested);
    for (OptionSelector *selector : {&m_formats, &m_customers, &m_agencies}) {
        connect(selector, &OptionSelector::selectionChanged, this, &ContractSearchState::selectionChanged);
        connect(selector, &OptionSelector::loadFailed, this, &ContractSearchState::showOptionsError);
    }
    // A format choice reloads the customers, a customer choice that customer's agencies.
    connect(&m_formats, &OptionSelector::chosen, this, &ContractSearchState::getValuesCustomer);
    connect(&m_customers, &OptionSelector::chosen, this, &ContractSearchState::getValuesAgency);
}

void ContractSearchState::replaceRows(QList<Contract> rows)
{
    // The result list makes the rows just below the screen ahead of time, a few at a time in idle
    // moments. A row still being made when the rows are replaced is given up by Qt after the
    // model has changed, by a position the new rows may not have ("DelegateModel::cancel: index
    // out range"), and is left half made (a stray row the list no longer shows). So whatever is
    // being made is finished first, while the rows it was made for are still there.
    if (QQmlEngine *engine = qmlEngine(this)) {
        if (QQmlIncubationController *controller = engine->incubationController()) {
            // (Bounded: a row takes a millisecond or two; other objects the engine makes meanwhile,
            // a screen being loaded, say, are not worth a stall of the screen.)
            QElapsedTimer spent;
            spent.start();
            while (controller->incubatingObjectCount() > 0 && spent.elapsed() < 50)
                controller->incubateFor(5);
        }
    }
    m_contracts.replace(std::move(rows));
}

void ContractSearchState::onCancelRequested(int dialogId)
{
    if (!m_progressId || dialogId != m_progressId)
        return;
    m_progressId = 0;
    HttpClient::abandon(std::exchange(m_pending, nullptr));
    if (!m_rowsBeforeSearch.isEmpty())
        replaceRows(std::exchange(m_rowsBeforeSearch, {}));
}

ContractSearchState::~ContractSearchState()
{
    // A screen never goes away under its own modal dialog; if it does, the dialog goes with it.
    if (m_progressId)
        MessageBox::instance()->closeDialog(m_progressId);
}

void ContractSearchState::setResultLogin(const ResultLogin &resultLogin)
{
    m_resultLogin = resultLogin;
    emit resultLoginChanged();
}

void ContractSearchState::start()
{
    m_agencies.clear();
    m_customers.clear();
    replaceRows({});
    LoadDataValuesForChangeFormat();
    LoadDataValuesForChangeCustomer();
}

void ContractSearchState::setCedulaController(const QString &text)
{
    if (text == m_cedula)
        return;
    m_cedula = text;
    emit cedulaControllerChanged();
}

void ContractSearchState::clearCedula()
{
    setCedulaController(QString());
}

void ContractSearchState::LoadDataValuesForChangeFormat()
{
    getValuesFormat();
}

void ContractSearchState::LoadDataValuesForChangeCustomer()
{
    getValuesCustomer();
}

void ContractSearchState::LoadContractsForChange()
{
    getProducts();
}

void ContractSearchState::getValuesFormat()
{
    m_formats.clear();
    doLoadDataValuesFormat();
}

void ContractSearchState::getValuesCustomer()
{
    m_customers.clear();
    doLoadDataValuesCustomer();
}

void ContractSearchState::getValuesAgency()
{
    m_agencies.clear();
    doLoadDataValuesAgency();
}

void ContractSearchState::doLoadDataValuesFormat()
{
    const QString userId = m_resultLogin.data().userId();
    m_optionParm = OptionParm{QStringLiteral("1"), userId, QString()};
    if (m_texts.logOptionsAddress)
        Diagnostics::line(QStringLiteral("to navigate:") + ConnectionPath().optionsUrl);
    m_formats.load(m_optionParm);
}

void ContractSearchState::doLoadDataValuesCustomer()
{
    m_customers.load(OptionParm{QStringLiteral("2"), m_resultLogin.data().userId(), QString()});
}

void ContractSearchState::doLoadDataValuesAgency()
{
    m_agencies.load(OptionParm{QStringLiteral("3"), m_resultLogin.data().userId(), m_customers.chosenId()});
}

void ContractSearchState::showOptionsError(const QString &listErrorText)
{
    m_texts.showError(listErrorText, siteErrorText);
}

void ContractSearchState::getProducts()
{
    m_rowsBeforeSearch = m_contracts.rows();
    replaceRows({});
    m_progressId = MessageBox::showAlertDialog(QStringLiteral("Realizando consulta"));
    doLoadContracts([this](const HttpAnswer &answer, bool decoded) {
        m_rowsBeforeSearch.clear();
        MessageBox::instance()->closeDialog(std::exchange(m_progressId, 0));
        if (!answer.answeredOk() || !decoded)
            showSearchError();
    });
}

void ContractSearchState::doLoadContracts(std::function<void(const HttpAnswer &, bool)> done)
{
    const QString address = ConnectionPath().adhesionContractsUrl;
    const ContractSearchRequest request{m_texts.typeContract,  m_optionParm.userid,  m_customers.chosenId(),
                                        m_agencies.chosenId(), m_formats.chosenId(), m_cedula};
    m_pending = HttpClient::postJson(
        address, request.toJsonBody(), this, [this, address, done](const HttpAnswer &answer) {
            Diagnostics::line(QStringLiteral("ON:") + address + QStringLiteral(" - Call for: typeContract=")
                              + m_texts.typeContract + QStringLiteral(", userid=") + m_optionParm.userid
                              + QStringLiteral(", customerid") + m_customers.chosenId() + QStringLiteral(", agencyid=")
                              + m_agencies.chosenId() + QStringLiteral(", formatid=") + m_formats.chosenId()
                              + QStringLiteral(", cedula:") + m_cedula);
            // The rows are replaced once: emptied first and then filled, the list would drop the rows it
            // was still making (the ones below the screen, made a few at a time) only after the model
            // had already lost them, which Qt reports as "DelegateModel::cancel: index out range".
            QList<Contract> rows;
            bool decoded = true;
            if (answer.answeredOk()) {
                ResultContract result = ResultContract::decodeAnswer(answer.body);
                decoded = result.outcome != ResultContract::Outcome::Undecodable;
                rows = std::move(result.rows);
            }
            replaceRows(std::move(rows));
            done(answer, decoded);
        });
}

void ContractSearchState::showSearchError()
{
    m_texts.showError(searchErrorText, siteErrorText);
}

void ContractSearchState::showDocumentError()
{
    if (m_texts.firstTextIsTitle)
        m_texts.showError(documentErrorTitle, documentErrorBody);
    else
        m_texts.showError(documentErrorBody, documentErrorTitle);
}

void ContractSearchState::openContractDocument(int row)
{
    const Contract *tapped = m_contracts.at(row);
    if (!tapped)
        return;
    const Contract contract = *tapped;
    const QString address = contractdocument::documentAddress(AppSettings::baseURLDocuments(),
                                                              contract.path().value_or(QString()));
    Diagnostics::line(QStringLiteral("TO LOAD:") + address);
    m_progressId = MessageBox::showAlertDialog(
        contractdocument::progressText(contract.applicant().value_or(QString())));
    // Through the viewer's cache: the viewer then shows the bytes this check received.
    m_pending = DocumentDownloadCache::check(
        address, this, [this, address, title = contract.documentTitle()](const HttpAnswer &answer) {
            if (!m_progressId)
                return; // given up with Back before a kept copy answered
            MessageBox::instance()->closeDialog(std::exchange(m_progressId, 0));
            if (answer.answeredOk())
                Navigator::instance()->showViewer(address, title);
            else
                showDocumentError();
        });
}
