#pragma once

#include <QByteArray>
#include <QIODevice>

// A request body that can be sent once. Qt's HTTP layer re-sends a request on a new connection
// when the server closes the old one before answering, and rewinds the body for that; this
// device refuses the rewind once any byte has gone out, so the reply fails with
// ContentReSendError instead of the server seeing the same request twice. An empty body (a GET
// sent with one for this very purpose) refuses every rewind.
class OneShotBody : public QIODevice
{
    Q_OBJECT

public:
    explicit OneShotBody(const QByteArray &bytes, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override;
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_started = false; // a read has taken bytes out
};
