// The app as an assistive tool reads it, in-process: every screen and dialog is walked through
// Qt's accessibility interfaces. Every control Tab can reach has a role and a Spanish name, the
// icon-only buttons included; states (checked tab, disabled button) are published; rows read as
// one sentence; dialogs and the progress dialog say what they are about.
#include "app_fixture.h"

#include "demo_contracts.h"
#include "message_box.h"
#include "navigator.h"
#include "recording_share_service.h"
#include "result_login.h"
#include "share_service.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kLoginPath = QStringLiteral("/api/Auth/Login");

QAccessible::State stateOf(UiDriver &ui, const QString &name)
{
    QAccessibleInterface *iface = UiDriver::accessible(ui.find(name));
    return iface ? iface->state() : QAccessible::State();
}

QAccessible::Role roleOf(UiDriver &ui, const QString &name)
{
    QAccessibleInterface *iface = UiDriver::accessible(ui.find(name));
    return iface ? iface->role() : QAccessible::NoRole;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loginScreenAndItsDialogs();
    void homeSearchAndRows();
    void drawerSignOutAndStatistics();
    void viewerPagePickerAndShareSheet();

private:
    // Opens the home shell for user 42, straight past the splash routing.
    bool openHome();
    // Every control on screen is named; the test fails with the list of those that are not.
    void expectAllNamed(const char *where);

    std::unique_ptr<AppFixture> m_app;
    RecordingShareService m_shares;
    QTemporaryDir m_temp;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(m_temp.isValid());
    UiDriver::activateAccessibility();
    AppFixture::useFoldersIn(m_temp);
    ShareService::setCurrent(&m_shares);
}

void TestAccessibility::cleanup()
{
    m_app.reset();
    MessageBox::instance()->reset();
}

bool TestAccessibility::openHome()
{
    m_app = std::make_unique<AppFixture>(24 * 3600 * 1000);
    if (!m_app->start())
        return false;
    Navigator::instance()->showHome(ResultLogin(1, User(42, "Demo", "demo", "User"), "OK"));
    return m_app->waitForScreen(QStringLiteral("homePage"))
           && QTest::qWaitFor([&] { return m_app->ui().find("customerCombo")->property("count").toInt() == 3; });
}

void TestAccessibility::expectAllNamed(const char *where)
{
    const QStringList problems = m_app->ui().unnamedControls();
    QVERIFY2(problems.isEmpty(), qPrintable(QString::fromLatin1(where) + QStringLiteral(":\n") + problems.join('\n')));
}

void TestAccessibility::loginScreenAndItsDialogs()
{
    m_app = std::make_unique<AppFixture>();
    DemoResponse held = DemoResponse::json(200, R"({"result":0,"data":{},"message":""})");
    held.held = true;
    m_app->server().script(kLoginPath, held, 1);
    QVERIFY(m_app->start() && m_app->waitForScreen("loginPage"));
    UiDriver &ui = m_app->ui();
    expectAllNamed("login screen");
    QCOMPARE(ui.accessibleName("loginPage"), "Inicio de sesión");
    // The fields carry their labels; the icon-only button its action.
    QCOMPARE(ui.accessibleName("userField"), "Ingrese usuario");
    QCOMPARE(roleOf(ui, "userField"), QAccessible::EditableText);
    QAccessibleInterface *password = UiDriver::accessible(ui.find("passwordField"));
    QVERIFY(password->state().passwordEdit);
    QCOMPARE(password->text(QAccessible::Name), "Ingrese contraseña");
    // What is typed is read as it is shown: one bullet per character, never the characters.
    QVERIFY(ui.enterText("passwordField", "clave"));
    const QString bullets(5, QChar(0x2022));
    QCOMPARE(password->text(QAccessible::Value), bullets);
    QAccessibleTextInterface *text = password->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 5);
    QCOMPARE(text->text(0, 5), bullets);
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(2, QAccessible::WordBoundary, &start, &end), bullets);
    QCOMPARE(text->textBeforeOffset(5, QAccessible::CharBoundary, &start, &end), QString());
    QCOMPARE(UiDriver::accessible(ui.find("userField"))->text(QAccessible::Value), QString());
    QCOMPARE(ui.accessibleName("loginButton"), "Ingresar");
    QCOMPARE(roleOf(ui, "loginButton"), QAccessible::Button);
    // The glyphs of the icon font are not read aloud.
    QQuickItem *icon = ui.item("loginButton")->property("contentItem").value<QQuickItem *>();
    QVERIFY(!UiDriver::accessible(icon) || UiDriver::accessible(icon)->text(QAccessible::Name).isEmpty()
            || icon->property("Accessible.ignored").isValid());

    // The progress dialog holds the focus and says what it waits for.
    QVERIFY(ui.click("loginButton"));
    QVERIFY(ui.waitForDialog("progressDialog"));
    QTRY_COMPARE(UiDriver::accessible(ui.focusedItem())->text(QAccessible::Name), "Conectando al site");
    expectAllNamed("progress dialog");

    // The error box: its title names it, its text is read with it, the keyboard is on its button.
    m_app->server().releaseHeld();
    QVERIFY(ui.waitForDialog("errorDialog"));
    QTRY_COMPARE(ui.focusedName(), "errorDialogButton");
    QCOMPARE(ui.accessibleName("errorDialogButton"), "Cerrar");
    QCOMPARE(ui.accessibleName("errorDialog"), "Error al conectar");
    QCOMPARE(UiDriver::accessible(ui.item("errorDialog")->parentItem())->text(QAccessible::Description),
             "Uuario/contraseña errada en server:" + m_app->loginUrl() + ". Intente en unos minutos!");
    QCOMPARE(ui.accessibleName("errorDialogText"),
             "Uuario/contraseña errada en server:" + m_app->loginUrl() + ". Intente en unos minutos!");
    expectAllNamed("error box");
}

void TestAccessibility::homeSearchAndRows()
{
    QVERIFY(openHome());
    UiDriver &ui = m_app->ui();
    expectAllNamed("home shell, adhesion search");
    QCOMPARE(ui.accessibleName("menuButton"), "Menú");
    QCOMPARE(ui.accessibleName("searchButton"), "Buscar");
    QCOMPARE(ui.accessibleName("refreshButton"), "Actualizar");
    QCOMPARE(ui.accessibleName("cedulaClear"), "Borrar texto");
    QCOMPARE(ui.accessibleName("cedulaField"), "Cédula/Nombre/Razón Social/Chasis");
    QCOMPARE(ui.accessibleName("formatCombo"), "Formato");
    QCOMPARE(ui.accessibleName("customerCombo"), "Cliente");
    QCOMPARE(ui.accessibleName("agencyCombo"), "Agencia");
    QCOMPARE(roleOf(ui, "customerCombo"), QAccessible::ComboBox);
    // The agency list is empty until a customer is chosen: its selector says it cannot be used.
    QVERIFY(stateOf(ui, "agencyCombo").disabled);
    // Tabs: a name each, the selected one checked.
    for (const auto &[tab, name] : {std::pair{"tabAdhesion", "Adhesión"}, {"tabTerminacion", "Terminación"},
                                    {"tabEstadisticas", "Estadisticas"}}) {
        QCOMPARE(ui.accessibleName(tab), QString::fromUtf8(name));
        QCOMPARE(roleOf(ui, tab), QAccessible::PageTab);
    }
    QVERIFY(stateOf(ui, "tabAdhesion").checked);
    QVERIFY(!stateOf(ui, "tabTerminacion").checked);

    // Rows read as one sentence: contract, customer, applicant, vehicle.
    QVERIFY(ui.enterText("cedulaField", "0912345678"));
    QVERIFY(ui.click("searchButton"));
    QTRY_VERIFY(ui.find("contractRow_0"));
    QVERIFY(ui.waitGone("progressDialog"));
    const DemoContract row = DemoContracts::search("1", "8", "", "1", "0912345678").front();
    QCOMPARE(ui.accessibleName("contractRow_0"), QStringLiteral("Contrato %1, cliente 8, solicitante %2, vehículo %3")
                                                     .arg(row.contractID).arg(row.applicant, row.vehicle));
    QCOMPARE(roleOf(ui, "contractRow_0"), QAccessible::ListItem);
    expectAllNamed("search with a result");

    QVERIFY(ui.click("tabTerminacion"));
    QVERIFY(ui.waitFor("terminacionPage"));
    QTRY_VERIFY(stateOf(ui, "tabTerminacion").checked);
    QVERIFY(!stateOf(ui, "tabAdhesion").checked);
    QCOMPARE(ui.accessibleName("terminacionPage"), "Contratos de terminación");
    expectAllNamed("termination search");
}

void TestAccessibility::drawerSignOutAndStatistics()
{
    QVERIFY(openHome());
    UiDriver &ui = m_app->ui();
    QVERIFY(ui.click("tabEstadisticas"));
    QVERIFY(ui.waitFor("statisticsPage"));
    expectAllNamed("statistics");
    QCOMPARE(ui.accessibleName("statisticsChart"), "Contratos / Año");
    QVERIFY(ui.accessible(ui.find("statisticsChart"))->text(QAccessible::Description).contains("2016: 100"));

    QVERIFY(ui.click("menuButton"));
    QVERIFY(ui.waitForDialog("drawer"));
    QTRY_COMPARE(ui.focusedName(), "drawerSignOut");
    QCOMPARE(ui.accessibleName("drawerSignOut"), "Cerrar Sesion");
    expectAllNamed("drawer");

    QVERIFY(ui.click("drawerSignOut"));
    QVERIFY(ui.waitForDialog("signOutDialog"));
    QTRY_COMPARE(ui.focusedName(), "cancelSignOut");
    QCOMPARE(ui.accessibleName("signOutDialog"), "Cerrar sesión?");
    QCOMPARE(UiDriver::accessible(ui.item("signOutDialog")->parentItem())->text(QAccessible::Description),
             "Seguro de cerrar la sesión actual?. Tendrá que ingresar nuevamente con el usuario asignado.");
    QCOMPARE(ui.accessibleName("signOutText"),
             "Seguro de cerrar la sesión actual?. Tendrá que ingresar nuevamente con el usuario asignado.");
    QCOMPARE(ui.accessibleName("cancelSignOut"), "Cancelar");
    QCOMPARE(ui.accessibleName("confirmSignOut"), "Cerrar sesión");
    expectAllNamed("sign-out confirmation");
}

void TestAccessibility::viewerPagePickerAndShareSheet()
{
    QVERIFY(openHome());
    UiDriver &ui = m_app->ui();
    QVERIFY(ui.enterText("cedulaField", "0912345678"));
    QVERIFY(ui.click("searchButton"));
    QTRY_VERIFY(ui.find("contractRow_0"));
    QVERIFY(ui.waitGone("progressDialog"));
    QVERIFY(ui.click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QTRY_COMPARE(ui.text("pageIndicator"), "1 / 3");
    expectAllNamed("viewer");
    for (const auto &[button, name] : {std::pair{"pdfBack", "Volver"}, {"shareButton", "Compartir"},
                                       {"pageFirst", "Primera página"}, {"pagePrevious", "Página anterior"},
                                       {"pageNext", "Página siguiente"}, {"pageLast", "Última página"},
                                       {"pageJump", "Ir a la página"}})
        QCOMPARE(ui.accessibleName(button), QString::fromUtf8(name));
    QCOMPARE(ui.accessibleName("pageIndicator"), "Página 1 de 3");
    // The title bar's actions and the find field, its count read with the match's page.
    for (const auto &[button, name] : {std::pair{"findButton", "Buscar en el documento"}, {"rotateButton", "Girar páginas"},
                                       {"printButton", "Imprimir"}})
        QCOMPARE(ui.accessibleName(button), QString::fromUtf8(name));
    QVERIFY(ui.click("findButton"));
    QVERIFY(ui.waitFor("findBar"));
    ui.typeText("solicitante");
    QTRY_COMPARE(ui.accessibleName("findStatus"), QString::fromUtf8("Resultado 1 de 3, página 1"));
    QCOMPARE(ui.accessibleName("findField"), QString::fromUtf8("Buscar en el documento"));
    for (const auto &[button, name] : {std::pair{"findPrevious", "Resultado anterior"}, {"findNext", "Resultado siguiente"},
                                       {"findClose", "Cerrar búsqueda"}})
        QCOMPARE(ui.accessibleName(button), QString::fromUtf8(name));
    expectAllNamed("viewer find");
    ui.pressKey(Qt::Key_Escape);
    QVERIFY(ui.waitGone("findBar"));
    // On the first page there is no page before: those buttons say they cannot be used.
    QVERIFY(stateOf(ui, "pageFirst").disabled);
    QVERIFY(stateOf(ui, "pagePrevious").disabled);
    QVERIFY(!stateOf(ui, "pageNext").disabled);

    QVERIFY(ui.click("pageJump"));
    QVERIFY(ui.waitForDialog("pageJumpPopup"));
    QCOMPARE(ui.accessibleName("pageJumpSpin"), "Número de página");
    QCOMPARE(ui.accessibleName("pageJumpGo"), "Ir");
    expectAllNamed("page picker");
    ui.pressKey(Qt::Key_Escape);
    QVERIFY(ui.waitGone("pageJumpPopup"));

    // The desktop's share sheet: its title and its three ways.
    ShareService::setCurrent(nullptr);
    const auto restore = qScopeGuard([this] { ShareService::setCurrent(&m_shares); });
    QVERIFY(ui.click("shareButton"));
    QVERIFY(ui.waitForDialog("shareSheet", 10000));
    QTRY_COMPARE(ui.focusedName(), "shareEmail");
    QCOMPARE(ui.accessibleName("shareEmail"), "Enviar por correo");
    QCOMPARE(ui.accessibleName("shareOpenWith"), "Abrir con otra aplicación");
    QCOMPARE(ui.accessibleName("shareSaveCopy"), "Guardar una copia");
    QVERIFY(ui.accessibleName("shareSheet").startsWith("Compartir "));
    expectAllNamed("share sheet");
    ui.pressKey(Qt::Key_Escape);
    QVERIFY(ui.waitGone("shareSheet"));
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
