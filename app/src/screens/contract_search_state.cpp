#include "contract_search_state.h"

#include "connection_path.h"
#include "app_settings.h"
#include "contract_document.h"
#include "diagnostics.h"
#include "http_client.h"
#include "message_box.h"
#include "navigator.h"
#include "result_contract.h"
#include "result_options.h"

#include <QVariantMap>

const QString ContractSearchState::siteErrorText = QStringLiteral("Error al conectarse al site");
const QString ContractSearchState::searchErrorText = QStringLiteral("Error al recuperar datos");
const QString ContractSearchState::documentErrorTitle = QStringLiteral("Error al recuperar contrato");
const QString ContractSearchState::documentErrorBody = QStringLiteral(
    "Documento no se encuentra disponible o no ha sido generado aún.\n"
    "Coordine con el administrador la generación del contrato antes de visualizar.");

ContractSearchState::ContractSearchState(const ScreenTexts &texts, QObject *parent)
    : QObject(parent), m_texts(texts)
{
    connect(MessageBox::instance(), &MessageBox::cancelRequested, this, &ContractSearchState::onCancelRequested);
}

void ContractSearchState::onCancelRequested(int dialogId)
{
    if (!m_progressId || dialogId != m_progressId)
        return;
    m_progressId = 0;
    HttpClient::abandon(std::exchange(m_pending, nullptr));
    if (!m_rowsBeforeSearch.isEmpty())
        m_contracts.replace(std::exchange(m_rowsBeforeSearch, {}));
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
    m_agencies.replace({});
    m_customers.replace({});
    m_contracts.replace({});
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

void ContractSearchState::chooseFormat(int position)
{
    m_currentIndexFormat = position;
    emit selectionChanged();
    getValuesCustomer();
}

void ContractSearchState::chooseCustomer(int position)
{
    m_currentIndexCustomer = position;
    emit selectionChanged();
    getValuesAgency();
}

void ContractSearchState::chooseAgency(int position)
{
    m_currentIndexAgency = position;
    emit selectionChanged();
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
    m_formats.replace({});
    emit selectionChanged();
    doLoadDataValuesFormat();
}

void ContractSearchState::getValuesCustomer()
{
    m_customers.replace({});
    emit selectionChanged();
    doLoadDataValuesCustomer();
}

void ContractSearchState::getValuesAgency()
{
    m_agencies.replace({});
    emit selectionChanged();
    doLoadDataValuesAgency();
}

void ContractSearchState::doLoadDataValuesFormat()
{
    const QString userId = m_resultLogin.data().userId();
    m_optionParm = OptionParm{QStringLiteral("1"), userId, QString()};
    if (m_texts.logOptionsAddress)
        Diagnostics::line(QStringLiteral("to navigate:") + ConnectionPath().optionsUrl);
    loadOptions(ListKind::Format, m_optionParm);
}

void ContractSearchState::doLoadDataValuesCustomer()
{
    loadOptions(ListKind::Customer, OptionParm{QStringLiteral("2"), m_resultLogin.data().userId(), QString()});
}

void ContractSearchState::doLoadDataValuesAgency()
{
    loadOptions(ListKind::Agency, OptionParm{QStringLiteral("3"), m_resultLogin.data().userId(),
                                             idAt(m_customers, m_currentIndexCustomer)});
}

OptionListModel &ContractSearchState::listOf(ListKind kind)
{
    switch (kind) {
    case ListKind::Format:
        return m_formats;
    case ListKind::Customer:
        return m_customers;
    case ListKind::Agency:
        break;
    }
    return m_agencies;
}

ContractSearchState::ListTexts ContractSearchState::textsOf(ListKind kind) const
{
    switch (kind) {
    case ListKind::Format:
        return {"1", QStringLiteral("Errro al recuperar Formatos")};
    case ListKind::Customer:
        return {"2", m_texts.customerErrorText};
    case ListKind::Agency:
        break;
    }
    return {"3", QStringLiteral("Errro al recuperar Agencias")};
}

void ContractSearchState::loadOptions(ListKind kind, const OptionParm &parm)
{
    HttpClient::postJson(ConnectionPath().optionsUrl, parm.toJsonBody(), this, [this, kind](const HttpAnswer &answer) {
        // Whatever the answer, the list is replaced: the answer that arrives last decides it.
        OptionListModel &list = listOf(kind);
        if (answer.answered && answer.status == 200) {
            list.replace(ResultOptions::decodeAnswer(answer.body).options);
        } else {
            list.replace({});
            // Without any answer the load ends silently; an error status is reported.
            if (answer.answered)
                m_texts.showError(textsOf(kind).errorText, siteErrorText);
        }
        emit selectionChanged();
    });
}

int ContractSearchState::shownIndex(const OptionListModel &list, qint64 position)
{
    return list.at(position) ? int(position) : -1;
}

QString ContractSearchState::idAt(const OptionListModel &list, qint64 position)
{
    const Option *option = list.at(position);
    return option ? option->idText() : QString();
}

void ContractSearchState::getProducts()
{
    m_rowsBeforeSearch = m_contracts.contracts();
    m_contracts.replace({});
    m_progressId = MessageBox::showAlertDialog(QStringLiteral("Realizando consulta"));
    doLoadContracts([this](const HttpAnswer &answer, bool decoded) {
        m_rowsBeforeSearch.clear();
        MessageBox::instance()->closeDialog(std::exchange(m_progressId, 0));
        if (!answer.answered || answer.status != 200 || !decoded)
            showSearchError();
    });
}

void ContractSearchState::doLoadContracts(std::function<void(const HttpAnswer &, bool)> done)
{
    const QString address = ConnectionPath().adhesionContractsUrl;
    const ContractSearchRequest request{m_texts.typeContract,
                                        m_optionParm.userid,
                                        idAt(m_customers, m_currentIndexCustomer),
                                        idAt(m_agencies, m_currentIndexAgency),
                                        idAt(m_formats, m_currentIndexFormat),
                                        m_cedula};
    m_pending = HttpClient::postJson(address, request.toJsonBody(), this, [this, address, done](const HttpAnswer &answer) {
        Diagnostics::line(QStringLiteral("ON:") + address + QStringLiteral(" - Call for: typeContract=")
                          + m_texts.typeContract + QStringLiteral(", userid=") + m_optionParm.userid
                          + QStringLiteral(", customerid") + idAt(m_customers, m_currentIndexCustomer)
                          + QStringLiteral(", agencyid=") + idAt(m_agencies, m_currentIndexAgency)
                          + QStringLiteral(", formatid=") + idAt(m_formats, m_currentIndexFormat)
                          + QStringLiteral(", cedula:") + m_cedula);
        m_contracts.replace({});
        bool decoded = true;
        if (answer.answered && answer.status == 200) {
            ResultContract result = ResultContract::decodeAnswer(answer.body);
            decoded = result.outcome != ResultContract::Outcome::Undecodable;
            m_contracts.replace(std::move(result.rows));
        }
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
    if (row < 0 || row >= m_contracts.count())
        return;
    const Contract contract = m_contracts.contracts().at(row);
    const QString address = contractdocument::documentAddress(AppSettings::baseURLDocuments(),
                                                               contract.path().value_or(QString()));
    Diagnostics::line(QStringLiteral("TO LOAD:") + address);
    m_progressId = MessageBox::showAlertDialog(contractdocument::progressText(contract.applicant().value_or(QString())));
    m_pending = HttpClient::get(address, this, [this, address, title = contract.documentTitle()](const HttpAnswer &answer) {
        MessageBox::instance()->closeDialog(std::exchange(m_progressId, 0));
        if (answer.answered && answer.status == 200)
            Navigator::instance()->showViewer(address, title);
        else
            showDocumentError();
    });
}
