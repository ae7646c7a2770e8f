#include "cache_freshness.h"

#include <QLocale>

#include <algorithm>
#include <optional>

namespace {

struct Directive
{
    QByteArray name; // lower case
    QByteArray value;
};

QList<Directive> cacheControl(const HttpAnswer &answer)
{
    QList<Directive> directives;
    // Several Cache-Control lines are one list.
    for (const auto &[key, value] : answer.headers) {
        if (key.compare("Cache-Control", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(',')) {
            const QByteArray item = part.trimmed();
            if (item.isEmpty())
                continue;
            const qsizetype equals = item.indexOf('=');
            Directive directive{(equals < 0 ? item : item.left(equals)).trimmed().toLower(),
                                equals < 0 ? QByteArray() : item.mid(equals + 1).trimmed()};
            if (directive.value.size() >= 2 && directive.value.startsWith('"') && directive.value.endsWith('"'))
                directive.value = directive.value.mid(1, directive.value.size() - 2);
            directives << directive;
        }
    }
    return directives;
}

bool has(const QList<Directive> &directives, const char *name)
{
    return std::any_of(directives.cbegin(), directives.cend(), [name](const Directive &d) { return d.name == name; });
}

// A delta-seconds value: digits only; nullopt for anything else.
std::optional<qint64> seconds(const QByteArray &text)
{
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Beyond 2^31 seconds (some 68 years) is as good as forever.
    constexpr qint64 kForever = qint64(1) << 31;
    return text.size() > 10 ? kForever : std::min(text.toLongLong(), kForever);
}

// The lifetime the answer gives itself, in seconds; nullopt when it gives none.
std::optional<qint64> lifetime(const HttpAnswer &answer, const QList<Directive> &directives,
                               const QDateTime &receivedAt)
{
    bool sawMaxAge = false;
    std::optional<qint64> shortest;
    for (const Directive &d : directives) {
        if (d.name != "max-age")
            continue;
        sawMaxAge = true;
        // A max-age that cannot be read makes the answer stale, as does the shortest of several.
        const std::optional<qint64> value = seconds(d.value);
        shortest = std::min<qint64>(shortest.value_or(qint64(1) << 31), value.value_or(0));
    }
    if (sawMaxAge)
        return shortest;
    const QByteArray expires = answer.header("Expires");
    if (expires.isNull())
        return std::nullopt;
    // An Expires that is no date ("0", say) means already expired.
    const QDateTime until = CacheFreshness::parseHttpDate(expires);
    if (!until.isValid())
        return 0;
    const QDateTime date = CacheFreshness::parseHttpDate(answer.header("Date"));
    return (date.isValid() ? date : receivedAt).secsTo(until);
}

} // namespace

bool CacheFreshness::mayStore(const HttpAnswer &answer)
{
    return !has(cacheControl(answer), "no-store");
}

QDateTime CacheFreshness::freshUntil(const HttpAnswer &answer, const QDateTime &receivedAt)
{
    const QList<Directive> directives = cacheControl(answer);
    if (has(directives, "no-cache"))
        return receivedAt;
    if (directives.isEmpty() && answer.header("Pragma").toLower().contains("no-cache"))
        return receivedAt;
    const std::optional<qint64> seconds = lifetime(answer, directives, receivedAt);
    if (!seconds || *seconds <= 0)
        return receivedAt;
    const qint64 age = ::seconds(answer.header("Age").trimmed()).value_or(0);
    return receivedAt.addSecs(std::max<qint64>(0, *seconds - age));
}

QList<QNetworkReply::RawHeaderPair> CacheFreshness::validators(const HttpAnswer &answer)
{
    QList<QNetworkReply::RawHeaderPair> found;
    for (const char *name : {"ETag", "Last-Modified"}) {
        const QByteArray value = answer.header(name).trimmed();
        if (!value.isEmpty())
            found.append({name, value});
    }
    return found;
}

QList<QNetworkReply::RawHeaderPair>
CacheFreshness::conditionalHeaders(const QList<QNetworkReply::RawHeaderPair> &validators)
{
    QList<QNetworkReply::RawHeaderPair> headers;
    for (const auto &[name, value] : validators) {
        // A value with a line break would end the request's header there.
        if (value.contains('\r') || value.contains('\n'))
            continue;
        if (name.compare("ETag", Qt::CaseInsensitive) == 0)
            headers.append({"If-None-Match", value});
        else if (name.compare("Last-Modified", Qt::CaseInsensitive) == 0)
            headers.append({"If-Modified-Since", value});
    }
    return headers;
}

QDateTime CacheFreshness::parseHttpDate(const QByteArray &text)
{
    const QString date = QString::fromLatin1(text.simplified());
    const QLocale c = QLocale::c();
    // IMF-fixdate, then RFC 850's form, then asctime's (its day padded with a blank, which
    // simplified() has made one blank).
    for (const char *format :
         {"ddd, dd MMM yyyy hh:mm:ss 'GMT'", "dddd, dd-MMM-yy hh:mm:ss 'GMT'", "ddd MMM d hh:mm:ss yyyy"}) {
        QDateTime parsed = c.toDateTime(date, QString::fromLatin1(format));
        if (!parsed.isValid())
            continue;
        // Two-digit years of the RFC 850 form: Qt reads them as 19xx.
        if (parsed.date().year() < 1970)
            parsed = parsed.addYears(100);
        parsed.setTimeSpec(Qt::UTC);
        return parsed;
    }
    return {};
}
