// Texts that come from the server or the preference store are shown as the text they are: markup
// in any of them is neither rendered nor followed. Every such text of the real app is fed markup
// that names a canary address on loopback; nothing may contact it, and every label shows the
// markup literally.

#include "app_fixture.h"

#include "demo_contracts.h"
#include "message_box.h"
#include "share_service.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

class ServerTextsTest : public QObject
{
    Q_OBJECT

    QTcpServer m_canary;
    int m_contacts = 0;
    int m_probes = 0;
    QTemporaryDir m_temp; // the app's cache and temporary folders

    // Markup that makes a rich-text label fetch an image from the canary, and shows `name` in bold.
    QString markup(const QString &name) const
    {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/%2.png\"><b>%2</b> & <i>x</i>")
            .arg(m_canary.serverPort())
            .arg(name);
    }

    // The label shows `text` literally.
    static bool showsLiterally(QObject *label, const QString &text)
    {
        if (!label || label->property("text").toString() != text) {
            qWarning() << "shown:" << (label ? label->property("text").toString() : QStringLiteral("(no label)"))
                       << "expected:" << text;
            return false;
        }
        // A text input knows no markup; a label must be told to take its text as plain.
        return label->inherits("QQuickTextInput") || label->property("textFormat").toInt() == Qt::PlainText;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        AppFixture::useFoldersIn(m_temp);
        QVERIFY(m_canary.listen(QHostAddress::LocalHost));
        connect(&m_canary, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_canary.nextPendingConnection()) {
                ++m_contacts;
                // The test's own probe (below) is told apart by its request, and not counted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().startsWith("GET /probe ")) {
                        --m_contacts;
                        ++m_probes;
                    }
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
        ShareService::setCurrent(nullptr); // the desktop's own share sheet
    }

    void markupInEveryServerTextIsShownAsText()
    {
        // A label that takes its text for markup tries to load the images it names.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Error decoding|Cannot open")));
        AppFixture app;
        UiDriver &ui = app.ui();
        const QString userName = markup(QStringLiteral("user"));
        const QString option = markup(QStringLiteral("option"));
        const QString customerId = markup(QStringLiteral("customer"));
        const QString applicant = markup(QStringLiteral("applicant"));
        const QString vehicle = markup(QStringLiteral("vehicle"));
        // A file name holds no "/": no address, and no closing tag.
        const QString fileName = QStringLiteral("<b>C1203 &amp; <img src=x.png><i>x.pdf");
        const QByteArray document = DemoContracts::document(DemoContracts::contracts().front().path);

        const nlohmann::json login{{"result", 1},
                                   {"data",
                                    {{"Usersystemid", 7},
                                     {"Name", markup("name").toStdString()},
                                     {"Username", userName.toStdString()},
                                     {"Lastname", "L"}}},
                                   {"message", "OK"}};
        app.server().script(QStringLiteral("/api/Auth/Login"),
                            DemoResponse::json(200, QByteArray::fromStdString(login.dump())));
        const nlohmann::json options{{"result", 1},
                                     {"data", {{{"optionid", 8}, {"description", option.toStdString()}}}}};
        app.server().script(QStringLiteral("/api/Options/GetValue"),
                            DemoResponse::json(200, QByteArray::fromStdString(options.dump())));
        const nlohmann::json rows{{"result", 1},
                                  {"data",
                                   {{{"contractID", 1203},
                                     {"applicant", applicant.toStdString()},
                                     {"customerid", customerId.toStdString()},
                                     {"vehicle", vehicle.toStdString()},
                                     {"path", ("2024/05/" + fileName).toStdString()}}}}};
        app.server().script(QStringLiteral("/api/ContratosAdh/GetContracts"),
                            DemoResponse::json(200, QByteArray::fromStdString(rows.dump())));
        const QString storePath = AppFixture::storePath(QStringLiteral("2024/05/") + fileName);
        DemoResponse held = DemoResponse::bytes(200, "application/pdf", document);
        held.held = true;
        app.server().script(storePath, held, 1);
        app.server().script(storePath, DemoResponse::bytes(200, "application/pdf", document));

        // The user name of the login answer, in the home title.
        QVERIFY(app.start() && app.waitForScreen(QStringLiteral("loginPage")));
        QVERIFY(ui.enterText(QStringLiteral("userField"), QStringLiteral("u")));
        QVERIFY(ui.enterText(QStringLiteral("passwordField"), QStringLiteral("p")));
        QVERIFY(ui.click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        const QString title = QStringLiteral("Módulo de Contratos[") + userName + QLatin1Char(']');
        QTRY_VERIFY(showsLiterally(ui.find(QStringLiteral("homeTitle")), title));

        // The option descriptions, in the three selectors and their lists.
        QTRY_COMPARE(ui.find(QStringLiteral("customerCombo"))->property("count").toInt(), 1);
        QVERIFY(ui.chooseComboEntry(QStringLiteral("customerCombo"), 0));
        QTRY_COMPARE(ui.find(QStringLiteral("agencyCombo"))->property("count").toInt(), 1);
        for (const QString combo :
             {QStringLiteral("formatCombo"), QStringLiteral("customerCombo"), QStringLiteral("agencyCombo")}) {
            QObject *box = ui.find(combo);
            QTRY_COMPARE(box->property("displayText").toString(), option);
            QVERIFY2(showsLiterally(box->property("contentItem").value<QObject *>(), option), qPrintable(combo));
            QVERIFY(ui.click(combo));
            auto *popup = box->property("popup").value<QObject *>();
            QTRY_VERIFY(popup->property("opened").toBool());
            QTRY_VERIFY(showsLiterally(ui.find(QStringLiteral("optionText")), option));
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!popup->property("visible").toBool());
        }

        // The contract row: customer id, applicant and vehicle.
        QVERIFY(ui.click(QStringLiteral("searchButton")));
        QTRY_VERIFY(ui.find(QStringLiteral("contractRow_0")));
        QVERIFY(ui.waitGone(QStringLiteral("progressDialog")));
        QVERIFY(showsLiterally(ui.find(QStringLiteral("rowTitle")), customerId + QStringLiteral(" - 1203")));
        QVERIFY(showsLiterally(ui.find(QStringLiteral("rowSubtitle")), applicant + QLatin1Char('\n') + vehicle));

        // The applicant in the progress text of the document check.
        QVERIFY(ui.click(QStringLiteral("contractRow_0")));
        QVERIFY(ui.waitForDialog(QStringLiteral("progressDialog")));
        QVERIFY(showsLiterally(ui.find(QStringLiteral("progressDialogText")),
                               QStringLiteral("Consultando documento:\n") + applicant.mid(1, 29)));
        QTRY_COMPARE(app.server().requestsTo(storePath).size(), 1);
        app.server().releaseHeld();

        // The viewer's title, and the file name in the share sheet's title.
        QVERIFY(app.waitForScreen(QStringLiteral("pdfScreen")));
        QVERIFY(showsLiterally(ui.find(QStringLiteral("pdfTitle")),
                               customerId + QStringLiteral(" - 1203[") + applicant + QLatin1Char(']')));
        QVERIFY(ui.click(QStringLiteral("shareButton")));
        QObject *sheet = ui.waitForDialog(QStringLiteral("shareSheet"), 10000);
        QVERIFY(sheet);
        QVERIFY(showsLiterally(sheet->property("header").value<QObject *>(), QStringLiteral("Compartir ") + fileName));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(ui.waitGone(QStringLiteral("shareSheet")));

        // The user name as the preference store keeps it, in the home title of the next start.
        app.stop();
        MessageBox::instance()->reset();
        QVERIFY(app.start() && app.waitForScreen(QStringLiteral("homePage")));
        QTRY_VERIFY(showsLiterally(ui.find(QStringLiteral("homeTitle")), title));

        // The window drawn (every label laid out, so any image its markup names is asked for),
        // then a request to the canary of the test's own, made through the QML engine's network
        // access after those: the canary seeing it is the event a fetch would have come before.
        (void)app.window()->grabWindow();
        std::unique_ptr<QNetworkReply> probe(app.engine()->networkAccessManager()->get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/probe").arg(m_canary.serverPort())))));
        QTRY_VERIFY(m_probes >= 1);
        QCOMPARE(m_contacts, 0);
    }
};

QTEST_MAIN(ServerTextsTest)
#include "test_server_texts.moc"
