#include "preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>

namespace {
// Developer diagnostics of this unit, on standard error (see the README for turning on its
// debug lines).
Q_LOGGING_CATEGORY(lcSettings, "contratos.settings", QtInfoMsg)
} // namespace

namespace {

QString &configuredPath()
{
    static QString path;
    return path;
}

std::unique_ptr<PreferenceStore> &instance()
{
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

std::function<void(const QString &)> &writeObserver()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Where makeSettings() keeps the file, known without a QSettings object (which would read it).
QString storePath()
{
    if (!configuredPath().isEmpty())
        return configuredPath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Lumarfin/lumar_modulo_contratos.ini");
}

std::unique_ptr<QSettings> makeSettings()
{
    if (!configuredPath().isEmpty())
        return std::make_unique<QSettings>(configuredPath(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumarfin"),
                                       QStringLiteral("lumar_modulo_contratos"));
}

// Qt's INI reader turns a value, or an element of a comma-separated list, that starts with
// "@Variant(" or "@DateTime(" into an object read from binary data whose length fields it trusts:
// a damaged or forged file can make it claim gigabytes at every start. The store never writes such
// values (a text that starts with "@" is written with a doubled "@", one holding a NUL character as
// "@String(...)"), so a file that holds one did not come from it. Any "@" form outside the few that
// are read as plain text counts as binary.

// The code an escape at `at` (just after its backslash) stands for: "\\x" and hex digits, or octal
// digits, all of the run, kept to 16 bits as Qt's reader keeps them; -1 for any other escape.
int escapedCode(const QByteArray &value, qsizetype at)
{
    const bool hex = value.at(at) == 'x' || value.at(at) == 'X';
    qsizetype i = hex ? at + 1 : at;
    unsigned code = 0;
    bool any = false;
    for (; i < value.size(); ++i) {
        const char c = value.at(i);
        const int digit = (c >= '0' && c <= '9') ? c - '0' : -1;
        const char lower = char(c | 0x20);
        const int hexLetter = (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : -1;
        const int next = hex ? (digit >= 0 ? digit : hexLetter) : (digit >= 0 && digit <= 7 ? digit : -1);
        if (next < 0)
            break;
        code = ((code << (hex ? 4 : 3)) + unsigned(next)) & 0xffffu;
        any = true;
    }
    return any ? int(code) : -1;
}

// True when the element of `value` that begins at `from` unescapes to a leading "@" that is not
// the doubled one. Blanks outside quotes and the quotes themselves are not part of the text.
bool elementStartsBinaryForm(const QByteArray &value, qsizetype from)
{
    bool quoted = false;
    qsizetype i = from;
    for (; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (quoted || (c != ' ' && c != '\t'))
            break;
    }
    if (i >= value.size())
        return false;
    if (value.at(i) == '@') {
        // "@@" is a text that starts with "@"; "@String(" is how Qt writes a text holding a NUL
        // character. The other text forms are read without binary data.
        const QByteArray rest = value.mid(i + 1);
        for (const char *safe : {"@", "String(", "ByteArray(", "Invalid(", "Rect(", "Size(", "Point("}) {
            if (rest.startsWith(safe))
                return false;
        }
        return true;
    }
    // Qt never writes an escaped "@" at the start.
    return value.at(i) == '\\' && i + 1 < value.size() && escapedCode(value, i + 1) == '@';
}

bool valueHoldsBinaryForm(const QByteArray &value)
{
    if (elementStartsBinaryForm(value, 0))
        return true;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\\')
            ++i; // the escaped character is text
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted && elementStartsBinaryForm(value, i + 1))
            return true;
    }
    return false;
}

bool holdsBinaryFormValue(const QByteArray &file)
{
    QByteArray joined = file;
    joined.replace("\\\r\n", "").replace("\\\n", ""); // continued lines read as one
    for (const QByteArray &raw : joined.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('['))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals >= 0 && valueHoldsBinaryForm(line.mid(equals + 1)))
            return true;
    }
    return false;
}

// A file that holds binary-form values is moved aside (to "<name>.damaged", replacing an older
// one) rather than read or deleted: the app starts signed out, and nothing is lost.
void setAsideIfDamaged(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return; // missing or unreadable: QSettings reports it
    if (!holdsBinaryFormValue(file.readAll()))
        return;
    file.close();
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        qWarning("Preference file held values the app never writes; moved to %s", qPrintable(aside));
}

// The INI file keeps no types, so a value read back is checked by its text.
std::optional<bool> readBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> readInteger(const QVariant &value)
{
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<QString> readText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return value.toString();
    return std::nullopt; // a list or another structured value
}

// The file holds the user's id and names: it is the account's alone (0600), like the app's other
// files. QSettings replaces the file on every write with one that takes over the old file's
// modes, so a file that is owner-only before the first write stays so; a new one is created
// owner-only (and empty, which reads as no preferences) before QSettings writes it.
void makeOwnerOnly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return; // not the store's own file: open() refuses it
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

PreferenceStore::PreferenceStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{}

void PreferenceStore::useFile(const QString &path)
{
    if (instance())
        instance()->m_settings->sync();
    instance().reset();
    configuredPath() = path;
}

QString PreferenceStore::fileName()
{
    return makeSettings()->fileName();
}

PreferenceStore *PreferenceStore::open()
{
    if (!instance()) {
        setAsideIfDamaged(storePath());
        std::unique_ptr<QSettings> settings = makeSettings();
        if (settings->status() != QSettings::NoError) {
            qCWarning(lcSettings) << "preference file unreadable:" << settings->fileName();
            return nullptr;
        }
        const QFileInfo file(settings->fileName());
        if (file.exists() && (!file.isFile() || !file.isReadable())) {
            qCWarning(lcSettings) << "preference file is not a readable file:" << settings->fileName();
            return nullptr;
        }
        instance().reset(new PreferenceStore(std::move(settings)));
    }
    // (Every time: a file removed while the app runs comes back owner-only at the next write.)
    makeOwnerOnly(storePath());
    if (instance()->m_settings->status() != QSettings::NoError) {
        qCWarning(lcSettings) << "preference file failed:" << instance()->m_settings->fileName();
        return nullptr;
    }
    return instance().get();
}

void PreferenceStore::write(const char *key, const QVariant &value)
{
    m_settings->setValue(QLatin1String(key), value);
    if (writeObserver())
        writeObserver()(QLatin1String(key));
}

void PreferenceStore::writeLogin(const User &user)
{
    write(kLogged, true);
    write(kUserName, user.username());
    write(kName, user.name());
    write(kLastName, user.lastname());
    write(kUserId, user.usersystemid());
    write(kWhen, whenNow());
}

void PreferenceStore::writeSignOut()
{
    write(kLogged, false);
    write(kWhen, whenNow());
}

std::optional<ResultLogin> PreferenceStore::storedSession()
{
    const auto value = [this](const char *key) { return m_settings->value(QLatin1String(key)); };
    const QVariant logged = value(kLogged);
    if (!logged.isValid())
        return std::nullopt; // absent counts as false
    const std::optional<bool> isLogged = readBoolean(logged);
    if (!isLogged.value_or(false))
        return std::nullopt;

    std::optional<qint64> id = 0;
    if (const QVariant stored = value(kUserId); stored.isValid())
        id = readInteger(stored);
    std::optional<QString> texts[3] = {QString(), QString(), QString()};
    const char *textKeys[3] = {kUserName, kLastName, kName};
    for (int i = 0; i < 3; ++i) {
        if (const QVariant stored = value(textKeys[i]); stored.isValid())
            texts[i] = readText(stored);
    }
    if (!id || !texts[0] || !texts[1] || !texts[2])
        return std::nullopt;
    return ResultLogin(1, User(id, texts[2], texts[0], texts[1]), QStringLiteral("WAS LOGGED PREVIOUS"));
}

QString PreferenceStore::whenText(qint64 microsecondsSinceEpoch)
{
    const qint64 milliseconds = microsecondsSinceEpoch / 1000;
    const qint64 micros = microsecondsSinceEpoch % 1000;
    QString text =
        QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QString PreferenceStore::whenNow()
{
    using namespace std::chrono;
    return whenText(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

void PreferenceStore::setWriteObserver(std::function<void(const QString &)> observer)
{
    writeObserver() = std::move(observer);
}
