#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>

// What came back from one request: either a transport failure (no HTTP answer at all),
// or an HTTP status with the whole body.
struct HttpAnswer
{
    bool answered = false; // false: no connection, refused, dropped, ...
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool tooLarge = false;                       // the body outgrew its limit: stopped, and reported as no answer
    QList<QNetworkReply::RawHeaderPair> headers; // the answer's header lines, as sent

    // The first header of that name (case-insensitive), empty when the answer has none.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }

    // An answer with its whole body: a connection that ends before the announced length leaves
    // `answered` true with an error.
    bool complete() const { return answered && error == QNetworkReply::NoError; }

    // The two tests callers make of an answer. answeredOk: the server answered 200, though the
    // body may have been cut short (the JSON exchanges, whose decoders judge the body). completeOk:
    // 200 with its whole body (documents, which are shown or shared only when whole).
    bool answeredOk() const { return answered && status == 200; }
    bool completeOk() const { return complete() && status == 200; }
};
