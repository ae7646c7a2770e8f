#pragma once
// A share service that shares nothing and keeps what it was asked to share (for tests).

#include "share_service.h"

#include <QByteArray>
#include <QList>

class RecordingShareService : public ShareService
{
public:
    struct Share
    {
        QStringList paths;
        QString text;
        QByteArray firstFileBytes; // content of the first file at the moment of the call
    };

    void shareFiles(const QStringList &paths, const QString &text, Done done) override;

    const QList<Share> &shares() const { return m_shares; }

private:
    QList<Share> m_shares;
};
