// Records, decoding rules, settings and the preference store, without a window.
#include "app_settings.h"
#include "connection_path.h"
#include "json_fields.h"
#include "login_exchange.h"
#include "material_icons.h"
#include "preference_store.h"
#include "result_login.h"
#include "statistics_state.h"
#include "home_state.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *kFullUser = R"({"Usersystemid":7,"Name":"Ana","Password":null,"Identitynumber":"0912","Ballot":null,
  "Title":"Ing.","Address":"Calle 1","Telephone":"04","Mail":"a@b.c","Movil":"09","Cityid":1,"Customerid":2,
  "Username":"ana","Lastname":"Pérez","Profileid":3,"Profiletype":1,"Totalaccess":4,"Status":true,
  "Createuserid":1,"Updateuserid":1,"Cityagencyid":5,"CityRestricted":false})";

QByteArray envelope(const QByteArray &result, const QByteArray &data, const QByteArray &message = "\"ok\"")
{
    return "{\"result\":" + result + ",\"data\":" + data + ",\"message\":" + message + "}";
}

// Writes `bytes` as the whole file at `path` (a preference file as found at start-up).
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings::Values values;
        values.baseApiRestSite = QStringLiteral("http://srv.example");
        values.baseApiRestPort = QStringLiteral("7000");
        AppSettings::set(values);
    }

    void connectionPathUsesSiteAndPort()
    {
        const ConnectionPath path;
        QCOMPARE(path.loginUrl, QStringLiteral("http://srv.example:7000/api/Auth/Login"));
        QCOMPARE(path.adhesionContractsUrl, QStringLiteral("http://srv.example:7000/api/ContratosAdh/GetContracts"));
        QCOMPARE(path.optionsUrl, QStringLiteral("http://srv.example:7000/api/Options/GetValue"));
        QCOMPARE(AppSettings::baseURLDocuments(), QStringLiteral("http://srv.example"));
    }

    void settingsPrecedence()
    {
        AppSettings::Values base = AppSettings::buildDefaults();
        QCOMPARE(base.baseApiRestPort, QStringLiteral("7000"));
        base.baseApiRestSite = QStringLiteral("http://from-env");
        const AppSettings::Values parsed = AppSettings::parse(
            {QStringLiteral("app"), QStringLiteral("--baseApiRestPort"), QStringLiteral("8080"),
             QStringLiteral("--baseURLDocuments=http://docs"), QStringLiteral("--unrelated")},
            base);
        QCOMPARE(parsed.baseApiRestSite, QStringLiteral("http://from-env"));
        QCOMPARE(parsed.baseApiRestPort, QStringLiteral("8080"));
        QCOMPARE(parsed.baseURLDocuments, QStringLiteral("http://docs"));

        qputenv("LUMAR_BASE_API_REST_SITE", "http://env-site");
        qputenv("LUMAR_BASE_API_REST_PORT", "9001");
        const AppSettings::Values fromEnv = AppSettings::parse(
            {QStringLiteral("app"), QStringLiteral("--baseApiRestPort=9002")}, AppSettings::fromEnvironment());
        qunsetenv("LUMAR_BASE_API_REST_SITE");
        qunsetenv("LUMAR_BASE_API_REST_PORT");
        QCOMPARE(fromEnv.baseApiRestSite, QStringLiteral("http://env-site"));
        QCOMPARE(fromEnv.baseApiRestPort, QStringLiteral("9002"));
    }

    void loginBody_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QString() << QString() << QByteArray(R"({"username":"","password":""})");
        QTest::newRow("utf8") << QStringLiteral("peña") << QStringLiteral("á b")
                              << QByteArray("{\"username\":\"pe\xc3\xb1"
                                            "a\",\"password\":\"\xc3\xa1 b\"}");
        QTest::newRow("quotes kept as typed") << QStringLiteral(" a\"b ") << QStringLiteral("\\")
                                              << QByteArray("{\"username\":\" a\\\"b \",\"password\":\"\\\\\"}");
    }
    void loginBody()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, body);
        QCOMPARE(LoginExchange::requestBody(user, password), body);
    }

    void loginOutcomes_data()
    {
        using O = LoginExchange::Outcome;
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<O>("outcome");
        const QByteArray minimal = R"({"Usersystemid":3,"Name":"N","Username":"u","Lastname":"L"})";
        QTest::newRow("no answer") << false << 0 << QByteArray() << O::ConnectionFailure;
        QTest::newRow("500 with valid envelope") << true << 500 << envelope("1", minimal) << O::RejectedByServer;
        QTest::newRow("401 with valid envelope") << true << 401 << envelope("1", minimal) << O::RejectedByServer;
        QTest::newRow("accepted, full user") << true << 200 << envelope("1", kFullUser) << O::Accepted;
        QTest::newRow("accepted, four keys") << true << 200 << envelope("1", minimal) << O::Accepted;
        QTest::newRow("result 0") << true << 200 << envelope("0", "{}") << O::CredentialsRefused;
        QTest::newRow("result 2") << true << 200 << envelope("2", minimal) << O::CredentialsRefused;
        QTest::newRow("result null") << true << 200 << envelope("null", "{}") << O::CredentialsRefused;
        QTest::newRow("result absent") << true << 200 << QByteArray(R"({"data":{}})") << O::CredentialsRefused;
        QTest::newRow("not json") << true << 200 << QByteArray("<html>") << O::ConnectionFailure;
        QTest::newRow("empty body") << true << 200 << QByteArray() << O::ConnectionFailure;
        QTest::newRow("result 1.0") << true << 200 << envelope("1.0", minimal) << O::Undecodable;
        QTest::newRow("result \"1\"") << true << 200 << envelope("\"1\"", minimal) << O::Undecodable;
        QTest::newRow("data null") << true << 200 << envelope("1", "null") << O::Undecodable;
        QTest::newRow("data absent") << true << 200 << QByteArray(R"({"result":1,"message":"x"})") << O::Undecodable;
        QTest::newRow("data array") << true << 200 << envelope("1", "[]") << O::Undecodable;
        QTest::newRow("top level array") << true << 200 << QByteArray("[1]") << O::Undecodable;
        QTest::newRow("message number") << true << 200 << envelope("1", minimal, "5") << O::Undecodable;
        QTest::newRow("id as text") << true << 200
                                    << envelope("1", R"({"Usersystemid":"3","Name":"N","Username":"u","Lastname":"L"})")
                                    << O::Undecodable;
        QTest::newRow("status as text") << true << 200 << envelope("0", R"({"Status":"true"})") << O::Undecodable;
        QTest::newRow("cityid fraction") << true << 200 << envelope("0", R"({"Cityid":2.5})") << O::Undecodable;
        QTest::newRow("accepted, username null")
            << true << 200 << envelope("1", R"({"Usersystemid":3,"Name":"N","Username":null,"Lastname":"L"})")
            << O::Accepted;
        QTest::newRow("accepted, name null")
            << true << 200 << envelope("1", R"({"Usersystemid":3,"Name":null,"Username":"u","Lastname":"L"})")
            << O::Accepted;
        QTest::newRow("accepted, texts absent") << true << 200 << envelope("1", R"({"Usersystemid":3})") << O::Accepted;
        QTest::newRow("accepted, id null")
            << true << 200 << envelope("1", R"({"Usersystemid":null,"Name":"N","Username":"u","Lastname":"L"})")
            << O::Undecodable;
    }
    void loginOutcomes()
    {
        QFETCH(bool, answered);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(LoginExchange::Outcome, outcome);
        ResultLogin result;
        QCOMPARE(LoginExchange::classify(answered, status, body, &result), outcome);
    }

    void acceptedAnswerKeepsTheFourFields()
    {
        ResultLogin result;
        QCOMPARE(LoginExchange::classify(true, 200, envelope("1", kFullUser, "\"hola\""), &result),
                 LoginExchange::Outcome::Accepted);
        QCOMPARE(result.result(), 1);
        QCOMPARE(result.message(), QStringLiteral("hola"));
        QCOMPARE(result.data().usersystemid(), 7);
        QCOMPARE(result.data().name(), QStringLiteral("Ana"));
        QCOMPARE(result.data().username(), QStringLiteral("ana"));
        QCOMPARE(result.data().lastname(), QStringLiteral("Pérez"));
        QCOMPARE(result.data().userId(), QStringLiteral("7"));
    }

    void whenText_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        const qint64 base = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
        QTest::newRow("milliseconds only") << base + 89000 << QStringLiteral("2021-03-04T05:06:07.089");
        QTest::newRow("with microseconds") << base + 89123 << QStringLiteral("2021-03-04T05:06:07.089123");
        QTest::newRow("zero milliseconds") << base << QStringLiteral("2021-03-04T05:06:07.000");
        QTest::newRow("micro without milli") << base + 5 << QStringLiteral("2021-03-04T05:06:07.000005");
    }
    void whenText()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(PreferenceStore::whenText(micros), text);
    }

    void loginWritesKeysInOrder()
    {
        QTemporaryDir dir;
        PreferenceStore::useFile(dir.filePath(QStringLiteral("p.ini")));
        QStringList order;
        PreferenceStore::setWriteObserver([&](const QString &key) { order.append(key); });
        PreferenceStore *store = PreferenceStore::open();
        QVERIFY(store);
        store->writeLogin(User(12, QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("Ruiz")));
        QCOMPARE(order, QStringList({"LOGGED", "USERNAME", "NAME", "LASTNAME", "USERID", "WHEN"}));
        // Visible at once to a later read, before anything reached the disk.
        const std::optional<ResultLogin> session = store->storedSession();
        QVERIFY(session);
        QCOMPARE(session->data().usersystemid(), 12);
        QCOMPARE(session->data().username(), QStringLiteral("ana"));
        QCOMPARE(session->message(), QStringLiteral("WAS LOGGED PREVIOUS"));
        QCOMPARE(session->result(), 1);

        order.clear();
        const QString whenBefore = store->settings().value(QStringLiteral("WHEN")).toString();
        QTest::qWait(2);
        store->writeSignOut();
        QCOMPARE(order, QStringList({"LOGGED", "WHEN"}));
        QVERIFY(!store->storedSession());
        QVERIFY(store->settings().value(QStringLiteral("WHEN")).toString() != whenBefore);
        QCOMPARE(store->settings().value(QStringLiteral("USERNAME")).toString(), QStringLiteral("ana"));
        PreferenceStore::setWriteObserver({});

        // Kept across starts: a new store object on the same file reads the same values.
        PreferenceStore::useFile(dir.filePath(QStringLiteral("p.ini")));
        QSettings reread(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("LOGGED")).toString(), QStringLiteral("false"));
        QCOMPARE(reread.value(QStringLiteral("USERID")).toString(), QStringLiteral("12"));
        PreferenceStore::useFile(QString());
    }

    void storedSession_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("username");
        QTest::addColumn<qint64>("id");
        QTest::newRow("empty store") << QByteArray() << false << QString() << qint64(0);
        QTest::newRow("logged only") << QByteArray("[General]\nLOGGED=true\n") << true << QString() << qint64(0);
        QTest::newRow("logged false") << QByteArray("[General]\nLOGGED=false\nUSERNAME=x\n") << false << QString()
                                      << qint64(0);
        QTest::newRow("full") << QByteArray("[General]\nLOGGED=true\nUSERNAME=pe\xc3\xb1"
                                            "a\nUSERID=9\n")
                              << true << QStringLiteral("peña") << qint64(9);
        QTest::newRow("logged not a boolean") << QByteArray("[General]\nLOGGED=1\n") << false << QString() << qint64(0);
        QTest::newRow("user id not an integer")
            << QByteArray("[General]\nLOGGED=true\nUSERID=abc\n") << false << QString() << qint64(0);
        QTest::newRow("name is a list") << QByteArray("[General]\nLOGGED=true\nNAME=a, b\n") << false << QString()
                                        << qint64(0);
    }
    void storedSession()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, signedIn);
        QFETCH(QString, username);
        QFETCH(qint64, id);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        if (!file.isEmpty())
            QVERIFY(writeFile(path, file));
        PreferenceStore::useFile(path);
        PreferenceStore *store = PreferenceStore::open();
        QVERIFY(store);
        const std::optional<ResultLogin> session = store->storedSession();
        QCOMPARE(session.has_value(), signedIn);
        if (session) {
            QCOMPARE(session->data().username(), username);
            QCOMPARE(session->data().usersystemid(), id);
        }
        PreferenceStore::useFile(QString());
    }

    // A file that holds values in Qt's binary form (which the store never writes) is moved aside
    // before QSettings reads it: its length fields could claim any amount of memory.
    void damagedStoreIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("variant with a huge length")
            << QByteArray("[General]\nLOGGED=@Variant(\\0\\0\\0\\n\\xff\\xff\\xff\\xf0)\nUSERNAME=x\n") << true;
        QTest::newRow("quoted variant") << QByteArray("[General]\nNAME=\"@Variant(\\0)\"\n") << true;
        QTest::newRow("escaped at sign") << QByteArray("[General]\nNAME=\\x40Variant(\\0)\n") << true;
        QTest::newRow("date-time in another section") << QByteArray("[Other]\nk=@DateTime(\\0)\n") << true;
        QTest::newRow("continued line") << QByteArray("[General]\nNAME=\\\n@Variant(\\0)\n") << true;
        QTest::newRow("variant in a list") << QByteArray("[General]\nNAME=a, \"@Variant(\\0)\"\n") << true;
        QTest::newRow("hex escape wrapping to an at sign")
            << QByteArray("[General]\nNAME=\\x10040Variant(\\0)\n") << true;
        QTest::newRow("octal escape of an at sign") << QByteArray("[General]\nNAME=\\100Variant(\\0)\n") << true;
        QTest::newRow("control character first is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=\\x1\\x34na\nUSERID=3\n") << false;
        QTest::newRow("quoted blank and at sign is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=\" @x\"\nUSERID=3\n") << false;
        QTest::newRow("quoted comma and at sign is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=\"a,@b\"\nUSERID=3\n") << false;
        QTest::newRow("text with a NUL is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=\"@String(a\\0b)\"\nUSERID=3\n") << false;
        QTest::newRow("unknown at form") << QByteArray("[General]\nNAME=@Varian\\x74(\\0)\n") << true;
        QTest::newRow("doubled at sign is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=@@ana\nUSERID=3\n") << false;
        QTest::newRow("escaped backslash is text")
            << QByteArray("[General]\nLOGGED=true\nNAME=\\\\ana\nUSERID=3\n") << false;
    }
    void damagedStoreIsSetAside()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        QVERIFY(writeFile(path, file));
        PreferenceStore::useFile(path);
        PreferenceStore *store = PreferenceStore::open();
        QVERIFY(store);
        QCOMPARE(QFile::exists(path + QStringLiteral(".damaged")), setAside);
        if (setAside) {
            QVERIFY(!store->storedSession()); // starts signed out
            QFile kept(path + QStringLiteral(".damaged"));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), file); // nothing lost
            // A login is stored in a fresh file and survives the next start.
            store->writeLogin(User(7, QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("Paz")));
            PreferenceStore::useFile(path);
            store = PreferenceStore::open();
            QVERIFY(store);
            const std::optional<ResultLogin> session = store->storedSession();
            QVERIFY(session);
            QCOMPARE(session->data().usersystemid(), qint64(7));
        } else {
            QVERIFY(store->storedSession());
        }
        PreferenceStore::useFile(QString());
    }

    void unreadableStoreIsNotOpened()
    {
        QTemporaryDir dir;
        // A folder where the file should be: nothing can be read or written there.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("p.ini")));
        PreferenceStore::useFile(dir.filePath(QStringLiteral("p.ini")));
        QVERIFY(PreferenceStore::open() == nullptr);
        HomeState::releaseSession(); // no store: nothing happens, nothing thrown
        PreferenceStore::useFile(QString());
    }

    void iconNamesResolve()
    {
        const char *names[] = {"people",      "login",  "error",         "home",   "access_alarm",
                               "exit_to_app", "menu",   "account_tree",  "person", "find_in_page",
                               "refresh",     "cached", "chevron_right", "share"};
        for (const char *name : names)
            QVERIFY2(MaterialIcons::codePoint(QString::fromLatin1(name)) != 0, name);
        QCOMPARE(MaterialIcons::codePoint(QStringLiteral("people")), 0xe7fbu);
        QCOMPARE(MaterialIcons::codePoint(QStringLiteral("no_such_icon")), 0u);
        QCOMPARE(MaterialIcons::glyph(QStringLiteral("error")), QString(QChar(0xe000)));
    }

    void homeTitleAndPages()
    {
        HomeState state;
        state.setResultLogin(
            ResultLogin(1, User(5, QStringLiteral("Nombre"), QStringLiteral("login"), QStringLiteral("Ap")), {}));
        QCOMPARE(state.title(), QStringLiteral("Módulo de Contratos[login]"));
        state.setResultLogin(ResultLogin(1, User(0, QString(), QString(), QString()), {}));
        QCOMPARE(state.title(), QStringLiteral("Módulo de Contratos[]"));
        QCOMPARE(HomeState::getPage(0), QStringLiteral("AdhesionPage"));
        QCOMPARE(HomeState::getPage(1), QStringLiteral("TerminacionPage"));
        QCOMPARE(HomeState::getPage(2), QStringLiteral("Statistics"));
        QCOMPARE(HomeState::getPage(-1), QStringLiteral("Statistics"));
    }

    void statisticsSampleData()
    {
        const QList<OrdinalSales> data = StatisticsState::createSampleData();
        QCOMPARE(data.size(), 4);
        const QStringList years = {"2014", "2015", "2016", "2017"};
        const int sales[] = {5, 25, 100, 75};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(data.at(i).year, years.at(i));
            QCOMPARE(data.at(i).sales, sales[i]);
        }
    }
};

QTEST_MAIN(RecordsTest)
#include "test_records.moc"
