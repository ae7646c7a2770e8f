#include "contract_document.h"

#include <QUrl>

namespace contractdocument {

QString documentAddress(const QString &baseURLDocuments, const QString &path)
{
    QString storePath = path;
    storePath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return baseURLDocuments + QLatin1Char('/') + storePath;
}

QString progressText(const QString &applicant)
{
    QString part = applicant.mid(1, 29);
    if (!part.isEmpty() && part.front().isLowSurrogate())
        part.remove(0, 1);
    if (!part.isEmpty() && part.back().isHighSurrogate())
        part.chop(1);
    return QStringLiteral("Consultando documento:\n") + part;
}

QString shareFileName(const QString &documentUrl)
{
    QString name;
    const qsizetype backslash = documentUrl.lastIndexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        name = documentUrl.mid(backslash + 1);
    } else {
        const QString urlPath = QUrl(documentUrl).path();
        name = urlPath.mid(urlPath.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(u'\0')))
        return QStringLiteral("documento.pdf");
    return name;
}

QString shareText(const QString &fileName)
{
    return QStringLiteral("Compartido ") + fileName;
}

namespace {

QString limitedTo(const QString &text, bool blanks)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                          || u == u'.' || u == u'_' || u == u'-' || (blanks && u == u' ');
        safe += kept ? c : QChar(u'_');
    }
    return safe;
}

} // namespace

QString mailSafeName(const QString &fileName)
{
    QString name = limitedTo(fileName, false);
    if (name.isEmpty())
        return QStringLiteral("documento.pdf");
    if (name.front() == u'.' || name.front() == u'-')
        name.front() = u'_';
    return name;
}

QString mailSafeText(const QString &text)
{
    return limitedTo(text, true);
}

} // namespace contractdocument
