// What the app leaves on disk of the contracts it shows and shares: the real app against the demo
// server, with the disk looked at after each run. Contracts carry personal data: whatever the app
// keeps of them is the signed-in account's alone, bounded in size and age, and gone after a
// sign-out; a document its store marks "no-store" never reaches the disk.

#include "app_fixture.h"

#include "demo_contracts.h"
#include "document_download_cache.h"
#include "full_disk.h"
#include "http_client.h"
#include "message_box.h"
#include "recording_share_service.h"
#include "share_folder.h"
#include "share_service.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/time.h>

Q_DECLARE_METATYPE(DemoResponse)

namespace {

constexpr auto kGroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// What one look at the disk found.
struct DiskAudit
{
    QStringList openToOthers; // folders and files of the app's cache folder that others may use
    QStringList holding;      // files anywhere under the test's folder that hold the document
    QStringList keptFiles;    // files in the folder of kept copies
};

// The bytes the tests serve and then look for on disk. They belong to the first contract found for
// the demo identity number, so that search must give at least one result.
QByteArray demoDocument()
{
    return DemoContracts::document(DemoContracts::search("1", "8", "", "1", "0912345678").front().path);
}

} // namespace

class DocumentsOnDiskTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    // One recorder serves the whole run and its list is not cleared between tests, so a test has
    // to compare with a count taken beforehand.
    RecordingShareService m_shares;
    std::unique_ptr<AppFixture> m_app;

    QString appCacheFolder() const { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

    DiskAudit audit(const QByteArray &document) const
    {
        DiskAudit found;
        if (QFileInfo::exists(appCacheFolder()) && (QFileInfo(appCacheFolder()).permissions() & kGroupOrOthers))
            found.openToOthers << appCacheFolder();
        QDirIterator below(appCacheFolder(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString entry = below.next();
            if (below.fileInfo().permissions() & kGroupOrOthers)
                found.openToOthers << entry;
        }
        QDirIterator all(m_temp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            QFile file(all.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(document))
                found.holding << file.fileName();
        }
        QDirIterator kept(DocumentDownloadCache::folder(), QDir::Files | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
        while (kept.hasNext())
            found.keptFiles << kept.next();
        return found;
    }

    bool backToSearch()
    {
        return m_app->ui().click(QStringLiteral("pdfBack")) && m_app->waitForScreen(QStringLiteral("homePage"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Folders are redirected before any test creates the app, so everything it writes lands
        // under m_temp, where audit() looks.
        AppFixture::useFoldersIn(m_temp);
        ShareService::setCurrent(&m_shares);
    }
    void init()
    {
        // The tests count files exactly, so nothing from the previous test may remain in either
        // folder.
        DocumentDownloadCache::clear();
        ShareFolder::removeOlderThan(0);
        m_app = std::make_unique<AppFixture>(100);
    }
    void cleanup()
    {
        // The app ends first, so it is no longer running when the message box and the limits it
        // uses are reset.
        m_app.reset();
        MessageBox::instance()->reset();
        // Undoes the small limits of keptCopiesAreBoundedInSizeAndAge(). Zero does not mean that
        // nothing is kept: later rows and tests expect a kept copy after this call.
        DocumentDownloadCache::setLimits(0, 0);
    }

    void viewedDocumentsStayPrivate_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<bool>("kept");
        // Without a lifetime or a validator a copy could never serve again: it is not written.
        QTest::newRow("no header") << QByteArray() << false;
        QTest::newRow("no-cache") << QByteArray("no-cache") << false;
        QTest::newRow("max-age") << QByteArray("max-age=600") << true;
        QTest::newRow("no-store") << QByteArray("no-store") << false;
        QTest::newRow("no-store among others") << QByteArray("private, No-Store") << false;
    }
    void viewedDocumentsStayPrivate()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(bool, kept);
        // A folder an earlier version of the app left with a copy of a document for its viewer.
        const QString legacy = appCacheFolder() + QStringLiteral("/viewer");
        QVERIFY(QDir().mkpath(legacy));
        QFile old(legacy + QStringLiteral("/0123.pdf"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(demoDocument()) > 0);
        old.close();

        QVERIFY(m_app->start() && m_app->showHome());
        DemoResponse answer = DemoResponse::bytes(200, "application/pdf", demoDocument());
        if (!cacheControl.isEmpty())
            answer.headers.append({"Cache-Control", cacheControl});
        QVERIFY(!m_app->openViewer(QStringLiteral("0912345678"), answer).isEmpty());
        QTRY_COMPARE(m_app->ui().text(QStringLiteral("pageIndicator")), QStringLiteral("1 / 3"));

        // While the document shows, and after the app has ended.
        for (const bool running : {true, false}) {
            if (!running) {
                QVERIFY(backToSearch());
                m_app->stop();
            }
            const DiskAudit disk = audit(demoDocument());
            QVERIFY2(disk.openToOthers.isEmpty(), qPrintable(disk.openToOthers.join(QLatin1Char('\n'))));
            QCOMPARE(disk.holding.size(), kept ? 1 : 0);
            if (kept)
                QVERIFY2(disk.holding.front().startsWith(DocumentDownloadCache::folder() + QLatin1Char('/')),
                         qPrintable(disk.holding.front()));
            QVERIFY(!QFileInfo::exists(legacy));
        }
    }

    void keptCopiesAreBoundedInSizeAndAge()
    {
        // Room for about three documents.
        const qint64 size = demoDocument().size();
        DocumentDownloadCache::setLimits(3 * (size + 2048), 3600);
        const QString base = m_app->server().site() + QLatin1Char(':') + QString::number(m_app->server().port());
        const auto fetch = [&](const QString &path) {
            std::optional<QByteArray> document;
            DocumentDownloadCache::fetch(base + path, this, [&document](const QByteArray &bytes) { document = bytes; });
            [&] { QTRY_VERIFY_WITH_TIMEOUT(document.has_value(), 10000); }();
            return document.value_or(QByteArray());
        };
        QStringList paths;
        for (const DemoContract &contract : DemoContracts::contracts()) {
            if (contract.hasDocument)
                paths << AppFixture::storePath(contract.path);
        }
        QVERIFY(paths.size() >= 6);
        paths = paths.mid(0, 6);
        for (const QString &path : paths) {
            DemoStoredDocument kept;
            kept.body = demoDocument(); // (the store's documents are all of one size here)
            kept.cacheControl = "max-age=3600";
            m_app->server().putDocument(path, kept);
        }
        for (const QString &path : paths)
            QVERIFY(fetch(path).startsWith("%PDF-"));
        qint64 total = 0;
        const QStringList keptFiles = audit("%PDF-").keptFiles;
        for (const QString &file : keptFiles)
            total += QFileInfo(file).size();
        QVERIFY2(total <= 3 * (size + 2048), qPrintable(QString::number(total)));
        QVERIFY(keptFiles.size() < paths.size());

        // The latest document is kept: a second look does not ask the store.
        m_app->server().clearRequests();
        QVERIFY(fetch(paths.back()).startsWith("%PDF-"));
        QCOMPARE(m_app->server().requestsTo(paths.back()).size(), 0);

        // A copy past its time is removed and the store asked anew.
        for (const QString &file : audit("%PDF-").keptFiles) {
            QFile copy(file);
            QVERIFY(copy.open(QIODevice::ReadWrite));
            QVERIFY(copy.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
        }
        QVERIFY(fetch(paths.back()).startsWith("%PDF-"));
        QCOMPARE(m_app->server().requestsTo(paths.back()).size(), 1);
        QCOMPARE(audit("%PDF-").keptFiles.size(), 1); // the fresh copy alone
    }

    // The demo document put on the store with an hour's lifetime; its address.
    QString putKeptDemoDocument()
    {
        const QString path = AppFixture::storePath(DemoContracts::search("1", "8", "", "1", "0912345678").front().path);
        DemoStoredDocument kept;
        kept.body = demoDocument();
        kept.cacheControl = "max-age=3600";
        m_app->server().putDocument(path, kept);
        return m_app->server().site() + QLatin1Char(':') + QString::number(m_app->server().port()) + path;
    }

    void aCopyTheDiskCutsShortIsNotKept()
    {
        const QString address = putKeptDemoDocument();
        const auto fetch = [&] {
            std::optional<QByteArray> document;
            DocumentDownloadCache::fetch(address, this, [&document](const QByteArray &bytes) { document = bytes; });
            [&] { QTRY_VERIFY_WITH_TIMEOUT(document.has_value(), 10000); }();
            return document.value_or(QByteArray());
        };
        {
            const FullDisk full;
            QVERIFY(full.active());
            QCOMPARE(fetch(), demoDocument()); // the viewer still gets the whole document
        }
        QCOMPARE(audit(demoDocument()).keptFiles, QStringList());
        QCOMPARE(fetch(), demoDocument()); // fetched anew, not a part of it from the disk
        QCOMPARE(m_app->server().requestsTo(QUrl(address).path()).size(), 2);
    }

    // A user who quits without signing out: the bounds apply at the next start, before any
    // document is opened or shared.
    void boundsApplyAtStart()
    {
        const QString address = putKeptDemoDocument();
        std::optional<QByteArray> document;
        DocumentDownloadCache::fetch(address, this, [&document](const QByteArray &bytes) { document = bytes; });
        QTRY_VERIFY(document.has_value());
        QCOMPARE(audit(demoDocument()).keptFiles.size(), 1);
        const auto age = [](const QString &path, qint64 seconds) { // files and folders alike
            const timeval then{time_t(QDateTime::currentSecsSinceEpoch() - seconds), 0};
            const timeval times[2] = {then, then};
            return ::utimes(QFile::encodeName(path).constData(), times) == 0;
        };
        for (const QString &file : audit(demoDocument()).keptFiles)
            QVERIFY(age(file, DocumentDownloadCache::kKeepSeconds + 60));
        // Two shares: one past its ten minutes, one a minute old (its mail may still be a draft).
        const QString stale = ShareFolder::write(QStringLiteral("C0001.pdf"), demoDocument());
        const QString recent = ShareFolder::write(QStringLiteral("C0002.pdf"), demoDocument());
        QVERIFY(!stale.isEmpty() && !recent.isEmpty());
        QVERIFY(age(stale, ShareFolder::kKeepSeconds + 60)
                && age(QFileInfo(stale).absolutePath(), ShareFolder::kKeepSeconds + 60));
        QVERIFY(age(recent, 60) && age(QFileInfo(recent).absolutePath(), 60));

        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForScreen(QStringLiteral("splashScreen")));
        QCOMPARE(audit(demoDocument()).keptFiles, QStringList());
        QVERIFY(!QFileInfo::exists(QFileInfo(stale).absolutePath()));
        QVERIFY(QFileInfo::exists(recent));
    }

    void signingOutRemovesEveryKeptDocumentAndShare()
    {
        m_app->presetPreferences({{"LOGGED", true},
                                  {"USERNAME", "ana"},
                                  {"NAME", "Ana"},
                                  {"LASTNAME", "Ruiz"},
                                  {"USERID", 4},
                                  {"WHEN", "2020-01-01T00:00:00.000"}});
        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForScreen(QStringLiteral("homePage")));
        DemoResponse keptAnswer = DemoResponse::bytes(200, "application/pdf", demoDocument());
        keptAnswer.headers.append({QByteArray("Cache-Control"), QByteArray("max-age=600")});
        QVERIFY(!m_app->openViewer(QStringLiteral("0912345678"), keptAnswer).isEmpty());
        QTRY_COMPARE(m_app->ui().text(QStringLiteral("pageIndicator")), QStringLiteral("1 / 3"));
        const qsizetype shares = m_shares.shares().size();
        QVERIFY(m_app->ui().click(QStringLiteral("shareButton")));
        QTRY_COMPARE(m_shares.shares().size(), shares + 1);
        QCOMPARE(audit(demoDocument()).holding.size(), 2); // the kept copy and the shared one
        QVERIFY(backToSearch());

        UiDriver &ui = m_app->ui();
        QVERIFY(ui.click(QStringLiteral("menuButton")));
        QVERIFY(ui.waitForDialog(QStringLiteral("drawer")));
        QVERIFY(ui.click(QStringLiteral("drawerSignOut")));
        QVERIFY(ui.waitForDialog(QStringLiteral("signOutDialog")));
        QVERIFY(ui.click(QStringLiteral("confirmSignOut")));
        QVERIFY(m_app->waitForScreen(QStringLiteral("loginPage")));
        const DiskAudit disk = audit(demoDocument());
        QVERIFY2(disk.holding.isEmpty(), qPrintable(disk.holding.join(QLatin1Char('\n'))));
        QVERIFY2(disk.keptFiles.isEmpty(), qPrintable(disk.keptFiles.join(QLatin1Char('\n'))));
        // Nor the share's own folder.
        QCOMPARE(
            QDir(ShareFolder::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList());
        QVERIFY(disk.openToOthers.isEmpty());
    }
};

QTEST_MAIN(DocumentsOnDiskTest)
#include "test_documents_on_disk.moc"
