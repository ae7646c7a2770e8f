// How a share ends, as the user sees it: nothing when the user cancels, the document error box when
// the file cannot be written or passed on, "shared" only when the file went where the user chose.
// The desktop's own share sheet runs against a private session bus with a stand-in for the desktop
// portal's chooser of applications, and a stand-in for the e-mail helper that notes its arguments.

#include "app_fixture.h"

#include "demo_contracts.h"
#include "full_disk.h"
#include "message_box.h"
#include "share_folder.h"
#include "share_service.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFileDialog>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

QByteArray demoDocument()
{
    return DemoContracts::document(DemoContracts::contracts().front().path);
}

} // namespace

// The desktop portal's OpenURI interface as a user sees it: it takes the file and, a moment later,
// reports the user's choice through the request object, as the real portal does.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    explicit FakePortal(const QDBusConnection &bus) : m_bus(bus) {}

    uint response = 0;    // what the user chose: 0 an application, 1 cancel, 2 another end
    bool refuse = false;  // the call itself fails
    QByteArray received;  // the file the app passed
    QVariantMap options;

public slots:
    QDBusObjectPath OpenFile(const QString &, const QDBusUnixFileDescriptor &fd, const QVariantMap &callOptions,
                             const QDBusMessage &message)
    {
        options = callOptions;
        QFile file;
        if (file.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            received = file.readAll();
        if (refuse) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("refused")));
            return {};
        }
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
                             + callOptions.value(QStringLiteral("handle_token")).toString();
        const uint choice = response;
        QTimer::singleShot(100, this, [this, path, choice] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << choice << QVariantMap();
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

class ShareOutcomesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<FakePortal> m_portal;
    QString m_helper;

    bool openSheet()
    {
        return m_app->ui().click(QStringLiteral("shareButton"))
               && m_app->ui().waitForDialog(QStringLiteral("shareSheet"), 10000);
    }
    QStringList helperArguments() const
    {
        QFile args(m_helper + QStringLiteral(".args"));
        return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    // Waits for the document error box and closes it; false when none came.
    bool takeDocumentErrorBox()
    {
        QObject *box = m_app->ui().waitForDialog(QStringLiteral("errorDialog"));
        const bool right = box && box->property("title").toString() == QStringLiteral("Error al recuperar contrato");
        m_app->ui().click(QStringLiteral("errorDialogButton"));
        return right && m_app->ui().waitGone(QStringLiteral("errorDialog"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        AppFixture::useFoldersIn(m_temp);
        ShareService::setCurrent(nullptr); // the desktop's own share sheet

        // The portal on the private bus, on a connection of its own.
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        m_portal = std::make_unique<FakePortal>(portalBus);
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal.get(),
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus.registerService(portalService));

        // The e-mail helper: notes its arguments, one a line.
        const QString bin = m_temp.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        m_helper = bin + QStringLiteral("/xdg-email");
        QFile helper(m_helper);
        QVERIFY(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
        helper.close();
        QVERIFY(helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));
    }
    void init()
    {
        m_app = std::make_unique<AppFixture>(24 * 3600 * 1000);
        QVERIFY(m_app->start());
        QVERIFY(m_app->showHome());
        QFile::remove(m_helper + QStringLiteral(".args"));
    }
    void cleanup()
    {
        m_app.reset();
        MessageBox::instance()->reset();
    }

    void openWithTellsWhatTheUserChose_data()
    {
        QTest::addColumn<uint>("response");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("errorBox");
        QTest::newRow("an application chosen") << 0u << false << true << false;
        QTest::newRow("chooser cancelled") << 1u << false << false << false;
        QTest::newRow("ended another way") << 2u << false << false << true;
        QTest::newRow("portal refuses") << 0u << true << false << true;
    }
    void openWithTellsWhatTheUserChose()
    {
        QFETCH(uint, response);
        QFETCH(bool, refuse);
        QFETCH(bool, shared);
        QFETCH(bool, errorBox);
        m_portal->response = response;
        m_portal->refuse = refuse;
        m_portal->received.clear();
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C0042.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareOpenWith")));
        QVERIFY(m_app->ui().waitGone(QStringLiteral("shareSheet")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), shared);
        QCOMPARE(m_portal->received, demoDocument()); // the chooser got the document itself
        QCOMPARE(m_portal->options.value(QStringLiteral("ask")).toBool(), true);
        if (errorBox)
            QVERIFY(takeDocumentErrorBox());
        QTest::qWait(200);
        QCOMPARE(MessageBox::instance()->depth(), 0);
        QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));
    }

    void shareThatCannotBeWrittenShowsTheDocumentBox_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("name over 255 bytes") << QString(250, u'ñ') + QStringLiteral(".pdf") << false;
        QTest::newRow("full disk") << QStringLiteral("C0042.pdf") << true;
    }
    void shareThatCannotBeWrittenShowsTheDocumentBox()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, fullDisk);
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/") + fileName, demoDocument()).isEmpty());
        QTRY_COMPARE(m_app->ui().text(QStringLiteral("pageIndicator")), QStringLiteral("1 / 3"));
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));

        std::optional<FullDisk> full;
        if (fullDisk)
            QVERIFY(full.emplace().active());
        const QStringList sharedBefore = QDir(ShareFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY(m_app->ui().click(QStringLiteral("shareButton")));
        QVERIFY(takeDocumentErrorBox());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), false);
        QVERIFY(!m_app->ui().find(QStringLiteral("shareSheet"))->property("visible").toBool());
        // Nothing half written is left (a copy an earlier share left may stay its ten minutes).
        for (const QString &name : QDir(ShareFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QVERIFY2(sharedBefore.contains(name), qPrintable(name));
    }

    void emailHelperGetsSafeNames()
    {
        const QString hostile = QStringLiteral("-O'Brien, \"Peña\" $(id);x.pdf");
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/") + hostile, demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QCOMPARE(m_app->ui().find(QStringLiteral("shareSheet"))->property("title").toString(),
                 QStringLiteral("Compartir ") + hostile); // the sheet names the file as it is
        QVERIFY(m_app->ui().click(QStringLiteral("shareEmail")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), true);
        QStringList arguments;
        QTRY_COMPARE((arguments = helperArguments()).size(), 5);
        QCOMPARE(arguments.at(1), QStringLiteral("--subject"));
        QCOMPARE(arguments.at(2), QStringLiteral("Compartido -O_Brien_ _Pe_a_ __id__x.pdf"));
        QCOMPARE(arguments.at(3), QStringLiteral("--attach"));
        const QFileInfo attached(arguments.at(4));
        QCOMPARE(attached.fileName(), QStringLiteral("_O_Brien___Pe_a____id__x.pdf"));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_.][A-Za-z0-9_.-]*$")).match(attached.fileName()).hasMatch());
        QCOMPARE(attached.absolutePath(), ShareFolder::path());
        QFile copy(attached.absoluteFilePath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), demoDocument());
        QCOMPARE(copy.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void savingACopyCancelledSharesNothing()
    {
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C0042.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareSaveCopy")));
        QFileDialog *chooser = nullptr;
        QTRY_VERIFY([&chooser] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QStringLiteral("shareSaveDialog") && widget->isVisible())
                    chooser = qobject_cast<QFileDialog *>(widget);
            return chooser != nullptr;
        }());
        QMetaObject::invokeMethod(chooser, "reject"); // the chooser's own Cancel
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), false);
        QTest::qWait(200);
        QCOMPARE(MessageBox::instance()->depth(), 0);
    }
};

// The tests get a session bus of their own, never the desktop's: the program starts itself again
// under dbus-run-session, which makes the bus before the app connects to anything and ends it
// when the tests end, whichever way they end.
int main(int argc, char *argv[])
{
    static const char kOwnBus[] = "TEST_SHARE_OUTCOMES_OWN_BUS";
    if (qgetenv(kOwnBus) != "1") {
        qputenv(kOwnBus, "1");
        std::vector<char *> command{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
        command.insert(command.end(), argv, argv + argc);
        command.push_back(nullptr);
        ::execvp(command.front(), command.data());
        std::perror("test_share_outcomes: dbus-run-session");
        return 1;
    }
    QApplication application(argc, argv);
    ShareOutcomesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_share_outcomes.moc"
