// The app as an assistive tool reads it, in-process: every screen and dialog is walked through
// Qt's accessibility interfaces. Every control Tab can reach has a role and a Spanish name, the
// icon-only buttons included; states (checked tab, disabled button) are published; rows read as
// one sentence; dialogs and the progress dialog say what they are about.
#include "app_fixture.h"

#include "accessible_item.h"
#include "text_pieces.h"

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
    void textPieces_data();
    void textPieces();
    void fieldsAnswerForTheWordAtTheCaret();
    void servesOnlyItsQtAndTheClassesItCorrects();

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
    // The dialog itself is named after what it waits for.
    QCOMPARE(ui.accessibleName("progressDialog"), "Conectando al site");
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
    for (const auto &[tab, name] : {std::pair{"tabAdhesion", "Adhesión"},
                                    {"tabTerminacion", "Terminación"},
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
    QCOMPARE(ui.accessibleName("contractRow_0"),
             QStringLiteral("Contrato %1, cliente 8, solicitante %2, vehículo %3")
                 .arg(row.contractID)
                 .arg(row.applicant, row.vehicle));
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
    QCOMPARE(ui.accessibleName("drawer"), "Menú");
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
    // The viewer has the focus on its first control from the start.
    QTRY_COMPARE(ui.focusedName(), "pdfBack");
    QTRY_COMPARE(ui.text("pageIndicator"), "1 / 3");
    expectAllNamed("viewer");
    for (const auto &[button, name] : {std::pair{"pdfBack", "Volver"},
                                       {"shareButton", "Compartir"},
                                       {"pageFirst", "Primera página"},
                                       {"pagePrevious", "Página anterior"},
                                       {"pageNext", "Página siguiente"},
                                       {"pageLast", "Última página"},
                                       {"pageJump", "Ir a la página"}})
        QCOMPARE(ui.accessibleName(button), QString::fromUtf8(name));
    QCOMPARE(ui.accessibleName("pageIndicator"), "Página 1 de 3");
    // The title bar's actions and the find field, its count read with the match's page.
    for (const auto &[button, name] : {std::pair{"findButton", "Buscar en el documento"},
                                       {"rotateButton", "Girar páginas"},
                                       {"printButton", "Imprimir"}})
        QCOMPARE(ui.accessibleName(button), QString::fromUtf8(name));
    QVERIFY(ui.click("findButton"));
    QVERIFY(ui.waitFor("findBar"));
    ui.typeText("solicitante");
    QTRY_COMPARE(ui.accessibleName("findStatus"), QString::fromUtf8("Resultado 1 de 3, página 1"));
    QCOMPARE(ui.accessibleName("findField"), QString::fromUtf8("Buscar en el documento"));
    for (const auto &[button, name] : {std::pair{"findPrevious", "Resultado anterior"},
                                       {"findNext", "Resultado siguiente"},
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

void TestAccessibility::textPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("start");

    const int word = QAccessible::WordBoundary;
    const int sentence = QAccessible::SentenceBoundary;
    const int character = QAccessible::CharBoundary;
    const int line = QAccessible::LineBoundary;
    const QString text = QStringLiteral("Ana Perez. Quito");
    // The caret at the end: the word and the sentence it follows.
    QTest::newRow("word at end") << text << 16 << word << "at"
                                 << "Quito" << 11;
    QTest::newRow("word at end, -1") << text << -1 << word << "at"
                                     << "Quito" << 11;
    QTest::newRow("sentence at end") << text << 16 << sentence << "at"
                                     << "Quito" << 11;
    QTest::newRow("char at end") << text << 16 << character << "at"
                                 << "" << 16;
    QTest::newRow("line at end") << text << 16 << line << "at" << text << 0;
    QTest::newRow("word before end") << text << 16 << word << "before"
                                     << "Quito" << 11;
    QTest::newRow("word after end") << text << 16 << word << "after"
                                    << "" << 16;
    // Start and middle.
    QTest::newRow("word at start") << text << 0 << word << "at"
                                   << "Ana" << 0;
    QTest::newRow("word inside") << text << 5 << word << "at"
                                 << "Perez" << 4;
    QTest::newRow("blank between words") << text << 3 << word << "at"
                                         << " " << 3;
    QTest::newRow("word after a word") << text << 1 << word << "after"
                                       << " " << 3;
    QTest::newRow("word before a word") << text << 5 << word << "before"
                                        << " " << 3;
    QTest::newRow("nothing before the start") << text << 0 << word << "before"
                                              << "" << 0;
    QTest::newRow("sentence at start") << text << 2 << sentence << "at"
                                       << "Ana Perez. " << 0;
    QTest::newRow("sentence after the first") << text << 2 << sentence << "after"
                                              << "Quito" << 11;
    QTest::newRow("char inside") << text << 4 << character << "at"
                                 << "P" << 4;
    QTest::newRow("one word") << QStringLiteral("0912345678") << 10 << word << "at"
                              << "0912345678" << 0;
    // A text with a line break: a line keeps its break.
    QTest::newRow("first line") << QStringLiteral("uno\ndos") << 1 << line << "at"
                                << "uno\n"
                                << 0;
    QTest::newRow("last line") << QStringLiteral("uno\ndos") << 7 << line << "at"
                               << "dos" << 4;
    // Outside the text, or no text: nothing.
    QTest::newRow("past the end") << text << 17 << word << "at"
                                  << "" << -1;
    QTest::newRow("negative") << text << -2 << word << "at"
                              << "" << -1;
    QTest::newRow("empty text") << QString() << 0 << word << "at"
                                << "" << -1;
}

void TestAccessibility::textPieces()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, direction);
    QFETCH(QString, piece);
    QFETCH(int, start);
    const auto type = QAccessible::TextBoundaryType(boundary);
    const TextPieces::Piece found = direction == "at" ? TextPieces::at(text, offset, type)
        : direction == "before"                       ? TextPieces::before(text, offset, type)
                                                      : TextPieces::after(text, offset, type);
    int startOffset = 0;
    int endOffset = 0;
    QCOMPARE(TextPieces::cut(text, found, &startOffset, &endOffset), piece);
    QCOMPARE(startOffset, start);
    QCOMPARE(endOffset, start < 0 ? -1 : start + int(piece.size()));
}

void TestAccessibility::fieldsAnswerForTheWordAtTheCaret()
{
    // What a screen reader asks at the caret as the user types: Qt 6.4 alone never answers for
    // the word or the sentence at the end of a single-line field.
    QVERIFY(openHome());
    UiDriver &ui = m_app->ui();
    QVERIFY(ui.enterText("cedulaField", "ABC123 Ana Perez. Quito"));
    QAccessibleTextInterface *text = UiDriver::accessible(ui.find("cedulaField"))->textInterface();
    QVERIFY(text);
    const int end = text->characterCount();
    QCOMPARE(end, 23);
    int start = -1;
    int stop = -1;
    QCOMPARE(text->textAtOffset(end, QAccessible::WordBoundary, &start, &stop), "Quito");
    QCOMPARE(std::pair(start, stop), std::pair(18, 23));
    QCOMPARE(text->textAtOffset(end, QAccessible::SentenceBoundary, &start, &stop), "Quito");
    QCOMPARE(text->textAfterOffset(end, QAccessible::WordBoundary, &start, &stop), QString());
    QCOMPARE(text->textBeforeOffset(7, QAccessible::WordBoundary, &start, &stop), " ");
    QCOMPARE(text->textAtOffset(0, QAccessible::SentenceBoundary, &start, &stop), "ABC123 Ana Perez. ");
}

void TestAccessibility::servesOnlyItsQtAndTheClassesItCorrects()
{
    // Under another Qt the class's layout is not the one it was built for: Qt's own
    // interfaces serve instead.
    QVERIFY(AccessibleItem::servesQtVersion(QT_VERSION_STR));
    for (const char *other : {"6.4.3", "6.5.0", "6.4", "5.15.2", ""})
        QVERIFY2(!AccessibleItem::servesQtVersion(other), other);
    QVERIFY(!AccessibleItem::servesQtVersion(nullptr));
    QVERIFY(AccessibleItem::install());

    QVERIFY(openHome());
    UiDriver &ui = m_app->ui();
    const auto corrected = [&](const char *name) {
        return dynamic_cast<AccessibleItem *>(UiDriver::accessible(ui.item(name))) != nullptr;
    };
    QVERIFY(corrected("searchButton"));
    QVERIFY(corrected("customerCombo"));
    QVERIFY(corrected("cedulaField"));
    QVERIFY(corrected("tabTerminacion"));
    // Pages keep Qt Quick Templates' own interface (header, content and footer in reading
    // order); plain items keep Qt Quick's.
    QVERIFY(UiDriver::accessible(ui.item("homePage")));
    QVERIFY(!corrected("homePage"));
    QVERIFY(!corrected("adhesionPage"));
    QVERIFY(!corrected("resultList"));
    // So the home shell reads as it shows: title bar, the tab's screen, tab bar.
    QQuickItem *home = ui.item("homePage");
    QAccessibleInterface *page = UiDriver::accessible(home);
    QStringList order;
    for (int i = 0; i < page->childCount(); ++i) {
        QAccessibleInterface *child = page->child(i);
        QObject *object = child ? child->object() : nullptr;
        if (object == home->property("header").value<QQuickItem *>())
            order << "header";
        else if (object == home->property("footer").value<QQuickItem *>())
            order << "footer";
        else if (object && object->objectName() == "adhesionPage")
            order << "screen";
    }
    QCOMPARE(order, QStringList({"header", "screen", "footer"}));
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
