#pragma once
// State of a contract search screen: the three option selectors (format, customer, agency), the
// free-text key, the last search's rows, and the document check of a tapped row. The adhesion
// and termination screens are this one state run with different ScreenTexts.

#include "contract_list_model.h"
#include "option_list_model.h"
#include "option_parm.h"
#include "option_selector.h"
#include "result_login.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct HttpAnswer;

class ContractSearchState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    QML_UNCREATABLE("Use AdhesionWidgetState or TerminationWidgetState")
    Q_PROPERTY(ResultLogin resultLogin READ resultLogin WRITE setResultLogin NOTIFY resultLoginChanged)
    Q_PROPERTY(QString typeContract READ typeContract CONSTANT)
    Q_PROPERTY(OptionListModel *currentDataValuesFormat READ currentDataValuesFormat CONSTANT)
    Q_PROPERTY(OptionListModel *currentDataValuesCustomer READ currentDataValuesCustomer CONSTANT)
    Q_PROPERTY(OptionListModel *currentDataValuesAgency READ currentDataValuesAgency CONSTANT)
    Q_PROPERTY(ContractListModel *currentDataContracts READ currentDataContracts CONSTANT)
    Q_PROPERTY(qint64 currentIndexFormat READ currentIndexFormat NOTIFY selectionChanged)
    Q_PROPERTY(qint64 currentIndexCustomer READ currentIndexCustomer NOTIFY selectionChanged)
    Q_PROPERTY(qint64 currentIndexAgency READ currentIndexAgency NOTIFY selectionChanged)
    Q_PROPERTY(OptionSelector *formatSelector READ formatSelector CONSTANT)
    Q_PROPERTY(OptionSelector *customerSelector READ customerSelector CONSTANT)
    Q_PROPERTY(OptionSelector *agencySelector READ agencySelector CONSTANT)
    Q_PROPERTY(QString cedulaController READ cedulaController WRITE setCedulaController NOTIFY cedulaControllerChanged)

public:
    // Everything in which the adhesion and termination screens differ.
    struct ScreenTexts
    {
        QString typeContract;      // "1" adhesion, "2" termination
        bool logOptionsAddress;    // "to navigate:" line before the format request
        QString customerErrorText; // first text of the customer list's error box
        // Shows an error box from two texts; each screen decides which one is the title.
        void (*showError)(const QString &first, const QString &second);
        bool firstTextIsTitle; // how showError arranges its two texts
    };

    // The shared texts of the error boxes.
    static const QString siteErrorText;   // "Error al conectarse al site"
    static const QString searchErrorText; // "Error al recuperar datos"
    static const QString documentErrorTitle;
    static const QString documentErrorBody;

    ContractSearchState(const ScreenTexts &texts, QObject *parent);
    ~ContractSearchState() override;

    void classBegin() override {}
    void componentComplete() override { start(); }

    // Start-up of the screen: empty lists, then the format and customer requests at once.
    Q_INVOKABLE void start();

    ResultLogin resultLogin() const { return m_resultLogin; }
    void setResultLogin(const ResultLogin &resultLogin);
    QString typeContract() const { return m_texts.typeContract; }
    const OptionParm &optionParm() const { return m_optionParm; }

    OptionSelector *formatSelector() { return &m_formats; }
    OptionSelector *customerSelector() { return &m_customers; }
    OptionSelector *agencySelector() { return &m_agencies; }

    OptionListModel *currentDataValuesFormat() { return m_formats.options(); }
    OptionListModel *currentDataValuesCustomer() { return m_customers.options(); }
    OptionListModel *currentDataValuesAgency() { return m_agencies.options(); }
    ContractListModel *currentDataContracts() { return &m_contracts; }

    qint64 currentIndexFormat() const { return m_formats.chosenPosition(); }
    qint64 currentIndexCustomer() const { return m_customers.chosenPosition(); }
    qint64 currentIndexAgency() const { return m_agencies.chosenPosition(); }

    QString cedulaController() const { return m_cedula; }
    void setCedulaController(const QString &text);

    // Clear button of the free-text field: empties it and sends nothing.
    Q_INVOKABLE void clearCedula();

    // The names of these routines are kept as the screens' callers know them; each is one step
    // of a chain: LoadDataValuesForChangeFormat -> getValuesFormat (empties the list) ->
    // doLoadDataValuesFormat (sends the request, in OptionSelector::load). The same for the
    // customer and agency lists.
    Q_INVOKABLE void LoadDataValuesForChangeFormat();
    Q_INVOKABLE void LoadDataValuesForChangeCustomer();
    Q_INVOKABLE void LoadContractsForChange();

    void getValuesFormat();
    void getValuesCustomer();
    void getValuesAgency();
    // Name kept for its callers: runs the contract search (not products) under its progress
    // dialog; the request itself is doLoadContracts.
    void getProducts();

    void doLoadDataValuesFormat();
    void doLoadDataValuesCustomer();
    void doLoadDataValuesAgency();
    // The search exchange; `done` runs with the answer once the rows are in place.
    void doLoadContracts(std::function<void(const HttpAnswer &, bool decoded)> done);

    // Tap handler of a result row: checks the document is on the store, then opens the viewer.
    Q_INVOKABLE void openContractDocument(int row);

signals:
    void resultLoginChanged();
    void selectionChanged();
    void cedulaControllerChanged();

private:
    // Error box of an option list answered with an error status; `listErrorText` names the list.
    void showOptionsError(const QString &listErrorText);
    void showSearchError();
    void showDocumentError();
    // The one way the rows change: replaced whole, once the rows being made for the old ones are.
    void replaceRows(QList<Contract> rows);
    // Back on this screen's progress dialog: the request in flight is abandoned and the rows
    // shown before the search come back.
    void onCancelRequested(int dialogId);

    ScreenTexts m_texts;
    ResultLogin m_resultLogin;
    OptionParm m_optionParm;
    ContractListModel m_contracts;
    OptionSelector m_formats;
    OptionSelector m_customers;
    OptionSelector m_agencies;
    QString m_cedula;
    int m_progressId = 0;              // progress dialog this screen has up, 0 when none
    QPointer<QNetworkReply> m_pending; // the request behind that dialog
    QList<Contract> m_rowsBeforeSearch;
};
