// Decoding of option and contract answers, request bodies and the document texts of a row.

#include "contract_document.h"
#include "option_parm.h"
#include "result_contract.h"
#include "result_options.h"

#include <nlohmann/json.hpp>

#include <QtTest>

// Checks, without a server or a window, how answer bodies become options and contracts, how
// requests are written, and which texts, addresses and file names come out of a row. Each slot
// ending in `_data` fills a table, and Qt Test then runs the slot of the same name once per row.
// That slot fetches the columns by name, so a column's name and type must match in both places.
// The class has no fields and no setup slot, so no test depends on another having run before it.
class TestContractRecords : public QObject
{
    Q_OBJECT

private slots:
    void optionAnswer_data();
    void optionAnswer();
    void optionEnvelope_data();
    void optionEnvelope();
    void contractAnswer_data();
    void contractAnswer();
    void contractRowFields();
    void rowKeepsEveryText_data();
    void rowKeepsEveryText();
    void requestBodies_data();
    void requestBodies();
    void rowTexts();
    void documentAddress_data();
    void documentAddress();
    void progressText_data();
    void progressText();
    void shareFileName_data();
    void shareFileName();
};

// Option answers: the number of options kept and whether the whole answer was accepted.
void TestContractRecords::optionAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<bool>("complete");

    const QByteArray two = R"({"result":1,"data":[{"optionid":1,"description":"PDF","descriptionshort":"P"},)"
                           R"({"optionid":2,"description":"Firma","descriptionshort":"F"}],"message":"ok"})";
    QTest::newRow("two entries in order") << two << QStringList{"PDF", "Firma"} << true;
    QTest::newRow("first lacks descriptionshort") << QByteArray(
        R"({"result":1,"data":[{"optionid":1,"description":"A"},{"optionid":2,"description":"B","descriptionshort":"b"}]})")
                                                  << QStringList{"A", "B"} << true;
    QTest::newRow("null fields accepted") << QByteArray(
        R"({"result":1,"data":[{"optionid":null,"description":null,"descriptionshort":null}],"message":null})")
                                          << QStringList{QString()} << true;
    QTest::newRow("empty data fails the envelope")
        << QByteArray(R"({"result":1,"data":[],"message":""})") << QStringList{} << false;
    QTest::newRow("data absent") << QByteArray(R"({"result":1,"message":""})") << QStringList{} << false;
    QTest::newRow("data null") << QByteArray(R"({"result":1,"data":null})") << QStringList{} << false;
    QTest::newRow("result 0") << QByteArray(R"({"result":0,"data":[{"optionid":1,"description":"A"}],"message":"x"})")
                              << QStringList{} << false;
    QTest::newRow("result text 1") << QByteArray(R"({"result":"1","data":[{"optionid":1,"description":"A"}]})")
                                   << QStringList{} << false;
    QTest::newRow("result 1.0") << QByteArray(R"({"result":1.0,"data":[{"optionid":1,"description":"A"}]})")
                                << QStringList{} << false;
    QTest::newRow("result absent") << QByteArray(R"({"data":[{"optionid":1,"description":"A"}]})") << QStringList{}
                                   << false;
    QTest::newRow("message of wrong type")
        << QByteArray(R"({"result":1,"data":[{"optionid":1,"description":"A"}],"message":5})") << QStringList{}
        << false;
    QTest::newRow("first element bad fails the envelope")
        << QByteArray(R"({"result":1,"data":[{"optionid":"1","description":"A"}]})") << QStringList{} << false;
    QTest::newRow("first element not an object") << QByteArray(R"({"result":1,"data":[3]})") << QStringList{} << false;
    QTest::newRow("bad later element keeps earlier ones") << QByteArray(
        R"({"result":1,"data":[{"optionid":1,"description":"A"},{"optionid":2,"description":"B"},{"optionid":3.5,"description":"C"},{"optionid":4,"description":"D"}]})")
                                                          << QStringList{"A", "B"} << false;
    QTest::newRow("descriptionshort wrong type later") << QByteArray(
        R"({"result":1,"data":[{"optionid":1,"description":"A"},{"optionid":2,"description":"B","descriptionshort":7}]})")
                                                       << QStringList{"A"} << false;
    QTest::newRow("not json") << QByteArray("<html>oops</html>") << QStringList{} << false;
    QTest::newRow("top level array") << QByteArray(R"([{"result":1}])") << QStringList{} << false;
    QTest::newRow("optionid beyond 64 bits")
        << QByteArray(R"({"result":1,"data":[{"optionid":18446744073709551615,"description":"A"}]})") << QStringList{}
        << false;
    QTest::newRow("utf-8 text") << QByteArray(R"({"result":1,"data":[{"optionid":1,"description":"Señal Ñandú"}]})")
                                << QStringList{QStringLiteral("Señal Ñandú")} << true;
}

void TestContractRecords::optionAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, descriptions);
    QFETCH(bool, complete);
    const auto decoded = ResultOptions::decodeAnswer(body);
    QStringList got;
    // Options are collected whether or not the answer was complete, so the rows with a bad later
    // element can check what was kept. Order counts in the comparison.
    for (const Option &option : decoded.options)
        got << option.description.value_or(QString());
    QCOMPARE(got, descriptions);
    QCOMPARE(decoded.complete, complete);
}

void TestContractRecords::optionEnvelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("result 1") << QByteArray(R"({"result":1,"data":[{}],"message":"m"})") << true << true;
    QTest::newRow("result 2") << QByteArray(R"({"result":2,"data":[{}]})") << true << false;
    QTest::newRow("result null") << QByteArray(R"({"result":null,"data":[{}]})") << true << false;
    QTest::newRow("result true") << QByteArray(R"({"result":true,"data":[{}]})") << false << false;
    QTest::newRow("optionid big negative")
        << QByteArray(R"({"result":1,"data":[{"optionid":-9223372036854775808}]})") << true << true;
}

void TestContractRecords::optionEnvelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(bool, accepted);
    // `parse` throws on text that is not JSON, so every body in this table must be well formed.
    // Broken text is tested through `decodeAnswer`, which takes the raw bytes.
    const auto envelope = ResultOptions::fromJson(nlohmann::json::parse(body.toStdString()));
    QCOMPARE(envelope.has_value(), decodes);
    if (envelope)
        QCOMPARE(envelope->accepted(), accepted);
}

void TestContractRecords::contractAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QList<qint64>>("ids");

    const auto listed = int(ResultContract::Outcome::Listed);
    const auto refused = int(ResultContract::Outcome::NotAccepted);
    const auto undecodable = int(ResultContract::Outcome::Undecodable);
    const QByteArray row1 =
        R"({"contractID":1,"applicant":"A","customer":"C","customerid":"8","vehicle":"V","path":"p"})";
    const QByteArray row2 =
        R"({"contractID":2,"applicant":"B","customer":"C","customerid":"8","vehicle":"V","path":"q"})";

    QTest::newRow("result number 1") << "{\"result\":1,\"data\":[" + row1 + "," + row2 + "],\"message\":\"\"}" << listed
                                     << QList<qint64>{1, 2};
    QTest::newRow("result text 1") << "{\"result\":\"1\",\"data\":[" + row1 + "]}" << listed << QList<qint64>{1};
    QTest::newRow("result 0") << "{\"result\":0,\"data\":[" + row1 + "]}" << refused << QList<qint64>{};
    QTest::newRow("result 1.0") << "{\"result\":1.0,\"data\":[" + row1 + "]}" << refused << QList<qint64>{};
    QTest::newRow("result text 01") << "{\"result\":\"01\",\"data\":[" + row1 + "]}" << refused << QList<qint64>{};
    QTest::newRow("result absent") << "{\"data\":[" + row1 + "]}" << refused << QList<qint64>{};
    QTest::newRow("empty data") << QByteArray(R"({"result":1,"data":[]})") << listed << QList<qint64>{};
    QTest::newRow("no data array") << QByteArray(R"({"result":1,"data":{}})") << undecodable << QList<qint64>{};
    QTest::newRow("data absent") << QByteArray(R"({"result":1})") << undecodable << QList<qint64>{};
    QTest::newRow("not json") << QByteArray("{\"result\":1,") << undecodable << QList<qint64>{};
    QTest::newRow("empty body") << QByteArray() << undecodable << QList<qint64>{};
    QTest::newRow("top level array") << QByteArray("[1]") << undecodable << QList<qint64>{};
    QTest::newRow("contractID text stops")
        << "{\"result\":1,\"data\":[" + row1 + R"(,{"contractID":"2"},)" + row2 + "]}" << listed << QList<qint64>{1};
    QTest::newRow("contractID fraction stops")
        << "{\"result\":1,\"data\":[" + row1 + R"(,{"contractID":2.0})" + "]}" << listed << QList<qint64>{1};
    QTest::newRow("customer number stops")
        << "{\"result\":1,\"data\":[" + row1 + R"(,{"contractID":2,"customer":5})" + "]}" << listed << QList<qint64>{1};
    QTest::newRow("customerid number stops")
        << "{\"result\":1,\"data\":[" + row1 + R"(,{"contractID":2,"customerid":8})" + "]}" << listed
        << QList<qint64>{1};
    QTest::newRow("path array stops") << "{\"result\":1,\"data\":[" + row1 + R"(,{"contractID":2,"path":["a"]})" + "]}"
                                      << listed << QList<qint64>{1};
    QTest::newRow("row not an object stops")
        << "{\"result\":1,\"data\":[" + row1 + ",null," + row2 + "]}" << listed << QList<qint64>{1};
    QTest::newRow("absent and null keys accepted")
        << QByteArray(R"({"result":1,"data":[{"contractID":7},{"contractID":8,"applicant":null,"path":null}]})")
        << listed << QList<qint64>{7, 8};
    // Keys in any order, and a key given twice keeps its last value.
    QTest::newRow("result after data") << "{\"data\":[" + row1 + "],\"result\":1}" << listed << QList<qint64>{1};
    QTest::newRow("data twice, the last counts")
        << "{\"result\":1,\"data\":[" + row1 + "],\"data\":[" + row2 + "]}" << listed << QList<qint64>{2};
    QTest::newRow("data twice, the last no array")
        << "{\"result\":1,\"data\":[" + row1 + "],\"data\":{}}" << undecodable << QList<qint64>{};
    QTest::newRow("data twice, the last an array")
        << "{\"result\":1,\"data\":7,\"data\":[" + row2 + "]}" << listed << QList<qint64>{2};
    QTest::newRow("result twice, the last counts")
        << "{\"result\":1,\"result\":0,\"data\":[" + row1 + "]}" << refused << QList<qint64>{};
    QTest::newRow("data inside another key")
        << "{\"result\":1,\"other\":{\"data\":[" + row1 + "]},\"data\":[" + row2 + "]}" << listed << QList<qint64>{2};
    QTest::newRow("rows, then a broken end")
        << "{\"result\":1,\"data\":[" + row1 + ",null," + row2 + "]" << undecodable << QList<qint64>{};
    QTest::newRow("top level text") << QByteArray(R"("data")") << undecodable << QList<qint64>{};
}

void TestContractRecords::contractAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QList<qint64>, ids);
    const auto decoded = ResultContract::decodeAnswer(body);
    QCOMPARE(int(decoded.outcome), outcome);
    QList<qint64> got;
    // A row without an id would show up as -1, which no expected list contains, so it fails the
    // comparison instead of going unnoticed.
    for (const Contract &row : decoded.rows)
        got << row.contractID().value_or(-1);
    QCOMPARE(got, ids);
}

void TestContractRecords::contractRowFields()
{
    const auto decoded = ResultContract::decodeAnswer(
        R"({"result":1,"data":[{"contractID":1203,"applicant":"ANA PÉREZ","customer":"Fiducia","customerid":"A-7","vehicle":"X","path":"2021/05/C1203.pdf"},{"contractID":5}]})");
    // Must come before `front()` and `back()`, which are undefined on an empty list; a failed
    // QCOMPARE leaves the slot at once.
    QCOMPARE(decoded.rows.size(), 2);
    const Contract &row = decoded.rows.front();
    QCOMPARE(row.contractID(), std::optional<qint64>(1203));
    QCOMPARE(row.applicant(), std::optional<QString>(QStringLiteral("ANA PÉREZ")));
    QCOMPARE(row.customerid(), std::optional<QString>(QStringLiteral("A-7")));
    QCOMPARE(row.vehicle(), std::optional<QString>(QStringLiteral("X")));
    QCOMPARE(row.path(), std::optional<QString>(QStringLiteral("2021/05/C1203.pdf")));
    // The second row has only a contractID. Its other fields must be without a value, not empty
    // texts.
    const Contract &bare = decoded.rows.back();
    QVERIFY(!bare.applicant() && !bare.customerid() && !bare.vehicle() && !bare.path());
}

void TestContractRecords::rowKeepsEveryText_data()
{
    QTest::addColumn<QByteArray>("applicant"); // as the answer writes it
    QTest::addColumn<std::optional<QString>>("expected");
    // Empty text and null must stay distinct: the first gives an optional holding an empty string,
    // the second an optional holding nothing.
    QTest::newRow("empty text is a value") << QByteArray(R"("")") << std::optional<QString>(QString());
    QTest::newRow("null is no value") << QByteArray("null") << std::optional<QString>();
    // The length 3 is passed because reading the literal as a C string would end at the NUL and
    // leave just "A".
    QTest::newRow("NUL inside") << QByteArray(R"("A\u0000B")") << std::optional<QString>(QString::fromUtf8("A\0B", 3));
    QTest::newRow("beyond the BMP") << QByteArray(R"("Ñ \ud83d\ude97 é")")
                                    << std::optional<QString>(QString::fromUtf8("Ñ \xf0\x9f\x9a\x97 é"));
    // Longer than 65,535, so a length held in 16 bits would wrap to 4,464. In UTF-8 the text takes
    // 140,000 bytes, as ü needs two.
    const QString longText(70000, u'ü');
    QTest::newRow("70,000 characters") << ('"' + longText.toUtf8() + '"') << std::optional<QString>(longText);
}

// Whatever a text holds, it comes back as the answer wrote it, and the fields after it too.
void TestContractRecords::rowKeepsEveryText()
{
    QFETCH(QByteArray, applicant);
    QFETCH(std::optional<QString>, expected);
    // The applicant is spliced in as raw JSON, so the column brings its own quotes, or a bare
    // null.
    const auto decoded = ResultContract::decodeAnswer(R"({"result":1,"data":[{"contractID":9,"applicant":)" + applicant
                                                      + R"(,"customerid":"8","vehicle":"","path":"a/b.pdf"}]})");
    QCOMPARE(decoded.rows.size(), 1);
    const Contract &row = decoded.rows.front();
    QCOMPARE(row.applicant(), expected);
    QCOMPARE(row.customerid(), std::optional<QString>(QStringLiteral("8")));
    QCOMPARE(row.vehicle(), std::optional<QString>(QString()));
    QCOMPARE(row.path(), std::optional<QString>(QStringLiteral("a/b.pdf")));
    QCOMPARE(row.contractID(), std::optional<qint64>(9));
    // The same row built from its texts is the same row.
    QCOMPARE(row, Contract(9, expected, QStringLiteral("8"), QString(), QStringLiteral("a/b.pdf")));
}

void TestContractRecords::requestBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("option parm start") << OptionParm{}.toJsonBody()
                                       << QByteArray(R"({"option":"1","userid":"1","value1":"1"})");
    QTest::newRow("agencies of customer 17")
        << OptionParm{"3", "42", "17"}.toJsonBody() << QByteArray(R"({"option":"3","userid":"42","value1":"17"})");
    QTest::newRow("search key order")
        << ContractSearchRequest{"1", "42", "8", "3", "1", ""}.toJsonBody()
        << QByteArray(
               R"({"typeContract":"1","userid":"42","customerid":"8","agencyid":"3","formatid":"1","cedula":""})");
    QTest::newRow("cedula unchanged with blanks")
        << ContractSearchRequest{"2", "42", "8", "3", "1", " 123 "}.toJsonBody()
        << QByteArray(
               R"({"typeContract":"2","userid":"42","customerid":"8","agencyid":"3","formatid":"1","cedula":" 123 "})");
    QTest::newRow("utf-8 and escapes")
        << ContractSearchRequest{"1", "1", "", "", "", QStringLiteral("Ñandú \"x\"\\")}.toJsonBody()
        << QByteArray("{\"typeContract\":\"1\",\"userid\":\"1\",\"customerid\":\"\",\"agencyid\":\"\",\"formatid\":"
                      "\"\",\"cedula\":\"\xc3\x91"
                      "and\xc3\xba \\\"x\\\"\\\\\"}");
}

void TestContractRecords::requestBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(body, expected);
}

void TestContractRecords::rowTexts()
{
    // The path has no value here, and none of the four texts below needs it.
    const Contract row{1203, QStringLiteral("ANA PEREZ"), QStringLiteral("A-7"), QStringLiteral("X"), std::nullopt};
    QCOMPARE(row.rowTitle(), QStringLiteral("A-7 - 1203"));
    QCOMPARE(row.rowSubtitle(), QStringLiteral("ANA PEREZ\nX"));
    QCOMPARE(row.documentTitle(), QStringLiteral("A-7 - 1203[ANA PEREZ]"));
    QCOMPARE(row.rowSpokenText(), QStringLiteral("Contrato 1203, cliente A-7, solicitante ANA PEREZ, vehículo X"));
    // Fields without a value are left out of the sentence rather than read as silence.
    const Contract bare{7, std::nullopt, QStringLiteral("B-1"), QStringLiteral(" "), std::nullopt};
    // The vehicle is a single blank, which is left out just like the missing applicant.
    QCOMPARE(bare.rowSpokenText(), QStringLiteral("Contrato 7, cliente B-1"));
    QCOMPARE(Contract{}.rowSpokenText(), QStringLiteral("Contrato"));
    QCOMPARE(Contract{}.documentTitle(), QStringLiteral(" - []"));
    QCOMPARE(Contract(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), Contract{});
}

void TestContractRecords::documentAddress_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::newRow("three parts") << "2021/05/C1203.pdf"
                                 << "http://h:7000/2021\\05\\C1203.pdf";
    QTest::newRow("no slash") << "C1203.pdf"
                              << "http://h:7000/C1203.pdf";
    QTest::newRow("empty") << ""
                           << "http://h:7000/";
    QTest::newRow("leading slash") << "/a/b.pdf"
                                   << "http://h:7000/\\a\\b.pdf";
}

void TestContractRecords::documentAddress()
{
    QFETCH(QString, path);
    QFETCH(QString, address);
    QCOMPARE(contractdocument::documentAddress("http://h:7000", path), address);
}

void TestContractRecords::progressText_data()
{
    QTest::addColumn<QString>("applicant");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "ANA"
                           << "NA";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one character") << "A"
                                   << "";
    QTest::newRow("exactly 30") << "0123456789012345678901234567890"
                                << "12345678901234567890123456789";
    QTest::newRow("longer") << "XABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                            << "ABCDEFGHIJKLMNOPQRSTUVWXYZ012";
    QTest::newRow("pair not cut at the end")
        << QString("A" + QString(28, 'b') + QString::fromUtf8("😀") + "z") << QString(28, 'b');
}

void TestContractRecords::progressText()
{
    QFETCH(QString, applicant);
    QFETCH(QString, shown);
    QCOMPARE(contractdocument::progressText(applicant), "Consultando documento:\n" + shown);
}

void TestContractRecords::shareFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("after last backslash") << "http://h:7000/2021\\05\\C1203.pdf"
                                          << "C1203.pdf";
    QTest::newRow("no backslash") << "http://h:7000/C1203.pdf"
                                  << "C1203.pdf";
    QTest::newRow("no backslash with folders") << "http://h:7000/docs/x/C9.pdf"
                                               << "C9.pdf";
    QTest::newRow("trailing backslash") << "http://h:7000/2021\\"
                                        << "documento.pdf";
    QTest::newRow("dot dot") << "http://h:7000/a\\.."
                             << "documento.pdf";
    QTest::newRow("dot") << "http://h:7000/a\\."
                         << "documento.pdf";
    QTest::newRow("slash after backslash") << "http://h:7000/a\\b/../../etc/passwd"
                                           << "documento.pdf";
    QTest::newRow("no path") << "http://h:7000"
                             << "documento.pdf";
    QTest::newRow("root path") << "http://h:7000/"
                               << "documento.pdf";
}

void TestContractRecords::shareFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(contractdocument::shareFileName(url), name);
    // The expected name also serves as input here, so the share text is checked for the fallback
    // name too.
    QCOMPARE(contractdocument::shareText(name), "Compartido " + name);
}

// Creates no application object, so tests added here must not need an event loop or anything else
// that relies on one.
QTEST_APPLESS_MAIN(TestContractRecords)
#include "test_contract_records.moc"
