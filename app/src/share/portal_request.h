#pragma once
// One request to the desktop portal. The portal answers the call at once with a request object
// and reports what the user chose later, through that object's Response signal: 0 the user went
// ahead, 1 the user cancelled, 2 it ended another way. A PortalRequest listens for that answer
// and reports it once, then goes away.

#include "share_service.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusObjectPath;

class PortalRequest : public QObject
{
    Q_OBJECT

public:
    // Listens, before the call goes out, on the path the portal derives from the caller's bus name
    // and `token` (the call's "handle_token"), so an answer that comes at once is not missed.
    PortalRequest(const QDBusConnection &bus, const QString &token, ShareService::Done done);

    // The call's reply named the request object: an older portal may name a path of its own.
    void follow(const QDBusObjectPath &handle);
    // The call itself failed (no portal, an error answer).
    void fail();

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void listen(const QString &path);
    void finish(ShareService::Outcome outcome);

    QDBusConnection m_bus;
    QString m_path;
    ShareService::Done m_done;
};
