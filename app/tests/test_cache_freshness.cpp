// How long a kept document answer stays fresh by its own headers, and how it is revalidated: the
// rules of RFC 9111 that the document cache follows, one row each.

#include "cache_freshness.h"

#include <QtTest>

namespace {

using Headers = QList<QNetworkReply::RawHeaderPair>;

HttpAnswer answerWith(const Headers &headers)
{
    HttpAnswer answer;
    answer.answered = true;
    answer.status = 200;
    answer.headers = headers;
    return answer;
}

} // namespace

class CacheFreshnessTest : public QObject
{
    Q_OBJECT

private slots:
    void freshness_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<qint64>("freshSeconds"); // from the moment the answer came; 0: stale at once
        const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
        QTest::newRow("no header") << Headers{} << qint64(0);
        QTest::newRow("validators alone") << Headers{{"ETag", "\"a\""}, {"Last-Modified", date}} << qint64(0);
        QTest::newRow("max-age") << Headers{{"Cache-Control", "max-age=600"}} << qint64(600);
        QTest::newRow("max-age=0") << Headers{{"Cache-Control", "max-age=0"}} << qint64(0);
        QTest::newRow("max-age quoted, among others")
            << Headers{{"Cache-Control", "private, Max-Age=\"60\""}} << qint64(60);
        QTest::newRow("max-age unreadable") << Headers{{"Cache-Control", "max-age=ten"}} << qint64(0);
        QTest::newRow("the shorter of two max-age")
            << Headers{{"Cache-Control", "max-age=600, max-age=30"}} << qint64(30);
        QTest::newRow("no-cache wins over max-age") << Headers{{"Cache-Control", "max-age=600, no-cache"}} << qint64(0);
        QTest::newRow("no-cache on a line of its own")
            << Headers{{"Cache-Control", "max-age=600"}, {"Cache-Control", "no-cache"}} << qint64(0);
        QTest::newRow("Age subtracted") << Headers{{"Cache-Control", "max-age=600"}, {"Age", "100"}} << qint64(500);
        QTest::newRow("older than its max-age")
            << Headers{{"Cache-Control", "max-age=60"}, {"Age", "100"}} << qint64(0);
        QTest::newRow("Expires against Date")
            << Headers{{"Date", date}, {"Expires", "Sun, 06 Nov 1994 08:59:37 GMT"}} << qint64(600);
        QTest::newRow("Expires in the obsolete forms")
            << Headers{{"Date", "Sunday, 06-Nov-94 08:49:37 GMT"}, {"Expires", "Sun Nov  6 08:50:37 1994"}}
            << qint64(60);
        QTest::newRow("Expires that is no date") << Headers{{"Expires", "0"}} << qint64(0);
        QTest::newRow("Expires before Date")
            << Headers{{"Date", date}, {"Expires", "Sun, 06 Nov 1994 08:00:00 GMT"}} << qint64(0);
        QTest::newRow("max-age wins over Expires")
            << Headers{{"Cache-Control", "max-age=5"}, {"Date", date}, {"Expires", "Sun, 06 Nov 1994 08:59:37 GMT"}}
            << qint64(5);
        QTest::newRow("Pragma without Cache-Control")
            << Headers{{"Pragma", "no-cache"}, {"Expires", "Sun, 06 Nov 2094 08:59:37 GMT"}} << qint64(0);
    }
    void freshness()
    {
        QFETCH(Headers, headers);
        QFETCH(qint64, freshSeconds);
        const QDateTime received = QDateTime::fromSecsSinceEpoch(784111777, Qt::UTC); // the rows' Date
        const QDateTime until = CacheFreshness::freshUntil(answerWith(headers), received);
        QCOMPARE(received.secsTo(until), freshSeconds);
    }

    void storingAndRevalidating()
    {
        QVERIFY(CacheFreshness::mayStore(answerWith({{"Cache-Control", "max-age=60"}})));
        QVERIFY(!CacheFreshness::mayStore(answerWith({{"Cache-Control", "private, NO-STORE"}})));
        const Headers validators = CacheFreshness::validators(
            answerWith({{"etag", "W/\"v2\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
        QCOMPARE(validators, (Headers{{"ETag", "W/\"v2\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
        QCOMPARE(CacheFreshness::conditionalHeaders(validators),
                 (Headers{{"If-None-Match", "W/\"v2\""}, {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}));
        // A validator with a line break in it would add a header line of the store's choosing.
        QCOMPARE(CacheFreshness::conditionalHeaders({{"ETag", "\"a\"\r\nX-Evil: 1"}}), Headers{});
    }
};

QTEST_GUILESS_MAIN(CacheFreshnessTest)
#include "test_cache_freshness.moc"
