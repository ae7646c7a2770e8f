#include "recording_share_service.h"

#include <QFile>

void RecordingShareService::shareFiles(const QStringList &paths, const QString &text, Done done)
{
    Share share{paths, text, {}};
    if (!paths.isEmpty()) {
        QFile file(paths.front());
        if (file.open(QIODevice::ReadOnly))
            share.firstFileBytes = file.readAll();
    }
    m_shares.append(share);
    done(Outcome::Shared);
}
