// How a share ends, as the user sees it: nothing when the user cancels, the document error box when
// the file cannot be written or passed on, "shared" only when the file went where the user chose.
// The desktop's own share sheet runs against a private session bus with a stand-in for the desktop
// portal's chooser of applications, and a stand-in for the e-mail helper that notes its arguments.

#include "app_fixture.h"

#include "app_settings.h"
#include "demo_contracts.h"
#include "desktop_share_sheet.h"
#include "full_disk.h"
#include "message_box.h"
#include "navigator.h"
#include "share_folder.h"
#include "share_service.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFileDialog>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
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

// A desktop helper (xdg-email, xdg-open) as the tests see it: it notes its arguments, one a line,
// and exits with the code in the file beside it ("<helper>.exit", 0 without one).
QByteArray helperScript()
{
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
           "[ -f \"$0.exit\" ] && exit \"$(cat \"$0.exit\")\"\nexit 0\n";
}

void setHelperExit(const QString &helper, int code)
{
    QFile exit(helper + QStringLiteral(".exit"));
    if (exit.open(QIODevice::WriteOnly | QIODevice::Truncate))
        exit.write(QByteArray::number(code));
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

    uint response = 0;   // what the user chose: 0 an application, 1 cancel, 2 another end
    bool refuse = false; // the call itself fails
    QByteArray received; // the file the app passed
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
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                  QStringLiteral("portal"));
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
        helper.write(helperScript());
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
        setHelperExit(m_helper, 0);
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
        // (A failed share opens its box before it reports its end: none can come after.)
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
        const auto sharedNow = [] {
            return QDir(ShareFolder::path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        const QStringList sharedBefore = sharedNow();
        QVERIFY(m_app->ui().click(QStringLiteral("shareButton")));
        QVERIFY(takeDocumentErrorBox());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), false);
        QVERIFY(!m_app->ui().find(QStringLiteral("shareSheet"))->property("visible").toBool());
        // Nothing half written is left (a copy an earlier share left may stay its ten minutes).
        // (nor a share folder of its own).
        for (const QString &name : sharedNow())
            QVERIFY2(sharedBefore.contains(name), qPrintable(name));
    }

    void emailHelperGetsSafeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("attached");
        QTest::newRow("syntax replaced") << QStringLiteral("-O'Brien, \"Peña\" $(id);x.pdf")
                                         << QStringLiteral("Compartido -O_Brien_ _Peña_ __id__x.pdf")
                                         << QStringLiteral("_O_Brien___Peña____id__x.pdf");
        QTest::newRow("letters kept") << QStringLiteral("Contrato_Muñoz_Ibáñez.pdf")
                                      << QStringLiteral("Compartido Contrato_Muñoz_Ibáñez.pdf")
                                      << QStringLiteral("Contrato_Muñoz_Ibáñez.pdf");
        QTest::newRow("control and format characters")
            << QStringLiteral("a\tb\u202Ec.pdf") << QStringLiteral("Compartido a_b_c.pdf")
            << QStringLiteral("a_b_c.pdf");
    }
    void emailHelperGetsSafeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        QFETCH(QString, attached);
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/") + name, demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QCOMPARE(m_app->ui().find(QStringLiteral("shareSheet"))->property("title").toString(),
                 QStringLiteral("Compartir ") + name); // the sheet names the file as it is
        QVERIFY(m_app->ui().click(QStringLiteral("shareEmail")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), true);
        QStringList arguments;
        QTRY_COMPARE((arguments = helperArguments()).size(), 5);
        QCOMPARE(arguments.at(1), QStringLiteral("--subject"));
        QCOMPARE(arguments.at(2), subject);
        QCOMPARE(arguments.at(3), QStringLiteral("--attach"));
        const QFileInfo file(arguments.at(4));
        QCOMPARE(file.fileName(), attached);
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(), ShareFolder::path()); // a share's own folder
        QFile copy(file.absoluteFilePath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), demoDocument());
        QCOMPARE(copy.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // xdg-email exits 3 when no mail program is there and 4 when the one there failed; xdg-open
    // (the plain fallback without a portal) exits non-zero when nothing could open the file.
    void desktopHelpersReportWhatHappened_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("shared");
        QTest::newRow("e-mail taken") << QStringLiteral("shareEmail") << 0 << true;
        QTest::newRow("no mail program") << QStringLiteral("shareEmail") << 3 << false;
        QTest::newRow("mail program failed") << QStringLiteral("shareEmail") << 4 << false;
        QTest::newRow("opened without portal") << QStringLiteral("shareOpenWith") << 0 << true;
        QTest::newRow("nothing opens it") << QStringLiteral("shareOpenWith") << 3 << false;
        QTest::newRow("opener failed") << QStringLiteral("shareOpenWith") << 4 << false;
    }
    void desktopHelpersReportWhatHappened()
    {
        QFETCH(QString, choice);
        QFETCH(int, exitCode);
        QFETCH(bool, shared);
        const bool viaOpen = choice == QStringLiteral("shareOpenWith");
        const QString helper = viaOpen ? QFileInfo(m_helper).absolutePath() + QStringLiteral("/xdg-open") : m_helper;
        if (viaOpen) {
            QFile open(helper);
            QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Truncate) && open.write(helperScript()) > 0);
            open.close();
            QVERIFY(open.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(QDBusConnection(QStringLiteral("portal")).unregisterService(portalService));
        }
        const auto portalBack = qScopeGuard([viaOpen] {
            if (viaOpen)
                QDBusConnection(QStringLiteral("portal")).registerService(portalService);
        });
        QFile::remove(helper + QStringLiteral(".args"));
        setHelperExit(helper, exitCode);
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C0042.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(choice));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), shared);
        QVERIFY(QFile::exists(helper + QStringLiteral(".args"))); // the helper did run
        if (!shared)
            QVERIFY(takeDocumentErrorBox());
        QCOMPARE(MessageBox::instance()->depth(), 0);
    }

    // Two contracts of one file name from different store folders: each share keeps its own file,
    // so a draft made from the first still holds the first contract.
    void sharesOfOneNameKeepTheirOwnFiles()
    {
        const QByteArray second = DemoContracts::longDocument(2);
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C1203.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareEmail")));
        QTRY_COMPARE(finished.size(), 1);
        QStringList arguments;
        QTRY_COMPARE((arguments = helperArguments()).size(), 5);
        const QString first = arguments.at(4);
        m_app->stop();
        QVERIFY(m_app->start() && m_app->showHome());
        QFile::remove(m_helper + QStringLiteral(".args"));

        QVERIFY(!m_app->openViewerOf(QStringLiteral("2023/11/C1203.pdf"), second).isEmpty());
        QSignalSpy again(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareEmail")));
        QTRY_COMPARE(again.size(), 1);
        QTRY_COMPARE((arguments = helperArguments()).size(), 5);
        const QString other = arguments.at(4);
        QCOMPARE(QFileInfo(other).fileName(), QStringLiteral("C1203.pdf")); // the name is kept
        QVERIFY(QFileInfo(other).absolutePath() != QFileInfo(first).absolutePath());
        for (const auto &[path, bytes] : {std::pair{first, demoDocument()}, std::pair{other, second}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), bytes);
        }
        // The ten-minute clean-up takes the share folders, not only their files.
        for (const QString &path : {first, other})
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ShareFolder::removeOlderThan(0);
        QCOMPARE(QDir(ShareFolder::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    QFileDialog *saveDialog() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("shareSaveDialog") && widget->isVisible())
                return qobject_cast<QFileDialog *>(widget);
        return nullptr;
    }

    // "Guardar una copia": the chooser is modal to the window, so a click beside the sheet or on
    // Back reaches nothing behind it; and it saves the file it was opened for, whatever is
    // shared meanwhile.
    void savedCopyIsTheOfferedDocument()
    {
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C0042.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareSaveCopy")));
        QTRY_VERIFY(saveDialog());
        QPointer<QFileDialog> chooser = saveDialog();
        QVERIFY(chooser->windowModality() != Qt::NonModal);

        // A click in the window's corner (beside the sheet) and one on Back: both are blocked.
        QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, QPoint(2, m_app->window()->height() - 2));
        QQuickItem *back = m_app->ui().item(QStringLiteral("pdfBack"));
        QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier,
                          back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QVERIFY(chooser && chooser->isVisible());
        QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));
        QCOMPARE(finished.size(), 0);

        // Another contract shared behind the chooser's back (no user can get there; code can). The
        // first viewer goes, and with it the one to tell how its share ended: the saved file tells.
        m_app->server().clearScripts();
        const QByteArray second = DemoContracts::longDocument(2);
        Navigator::instance()->back();
        QVERIFY(m_app->waitForScreen(QStringLiteral("homePage")));
        const QString secondPath = AppFixture::storePath(QStringLiteral("2023/11/C0042.pdf"));
        m_app->server().script(secondPath, DemoResponse::bytes(200, "application/pdf", second));
        Navigator::instance()->showViewer(AppSettings::baseURLDocuments() + secondPath, QStringLiteral("B"));
        QVERIFY(m_app->waitForScreen(QStringLiteral("pdfScreen")));
        QTRY_COMPARE(m_app->ui().text(QStringLiteral("pageIndicator")), QStringLiteral("1 / 2"));
        QMetaObject::invokeMethod(m_app->ui().find(QStringLiteral("pdfState")), "shareFile");
        QVERIFY(m_app->ui().waitForDialog(QStringLiteral("shareSheet"), 10000));

        QVERIFY(chooser);
        chooser->setDirectory(m_temp.path());
        chooser->selectFile(QStringLiteral("copia.pdf"));
        const QString target = chooser->selectedFiles().value(0);
        QMetaObject::invokeMethod(chooser, "accept"); // the chooser's own Save
        QTRY_VERIFY(!chooser);
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), demoDocument());         // the first contract, not the one shared since
        QVERIFY(DesktopShareSheet::instance()->isOpen()); // the second offer is still the user's
        DesktopShareSheet::instance()->dismiss();
    }

    void savingACopyCancelledSharesNothing()
    {
        QVERIFY(!m_app->openViewerOf(QStringLiteral("2024/05/C0042.pdf"), demoDocument()).isEmpty());
        QSignalSpy finished(m_app->ui().find(QStringLiteral("pdfState")), SIGNAL(shareFinished(bool)));
        QVERIFY(openSheet());
        QVERIFY(m_app->ui().click(QStringLiteral("shareSaveCopy")));
        QTRY_VERIFY(saveDialog());
        QFileDialog *chooser = saveDialog();
        QMetaObject::invokeMethod(chooser, "reject"); // the chooser's own Cancel
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), false);
        // (A failed share opens its box before it reports its end: none can come after.)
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
