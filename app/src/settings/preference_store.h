#pragma once

#include "result_login.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The key-value preference store that keeps the signed-in user across starts (QSettings, INI
// format). One QSettings object serves the whole run, so every write is visible to later reads
// at once; QSettings writes it to disk in the background.
class PreferenceStore
{
public:
    static constexpr const char *kLogged = "LOGGED";
    static constexpr const char *kUserId = "USERID";
    static constexpr const char *kUserName = "USERNAME";
    static constexpr const char *kName = "NAME";
    static constexpr const char *kLastName = "LASTNAME";
    static constexpr const char *kWhen = "WHEN";

    // Uses the file at `path` from now on (empty: the platform's default location).
    static void useFile(const QString &path);
    // The file the store lives in.
    static QString fileName();

    // Obtains the store; nullptr when it cannot be read or written.
    static PreferenceStore *open();

    // A successful login: LOGGED, USERNAME, NAME, LASTNAME, USERID, WHEN, in this order.
    void writeLogin(const User &user);
    // A sign-out: LOGGED false, then WHEN. The user's keys stay.
    void writeSignOut();

    // The stored session for the splash routing: a login result rebuilt from the stored values
    // when LOGGED is true, nullopt when no user is signed in. A value of another type under one
    // of the keys counts as not signed in.
    std::optional<ResultLogin> storedSession();

    // "WHEN" text of a moment given in microseconds since the epoch, in local time:
    // yyyy-MM-ddTHH:mm:ss.zzz, plus three digits of microseconds when they are not zero.
    static QString whenText(qint64 microsecondsSinceEpoch);
    static QString whenNow();

    // Tests observe the order of writes through this hook.
    static void setWriteObserver(std::function<void(const QString &key)> observer);

    QSettings &settings() { return *m_settings; }

private:
    explicit PreferenceStore(std::unique_ptr<QSettings> settings);
    void write(const char *key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
};
