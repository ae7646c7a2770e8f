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
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')))
        return QStringLiteral("documento.pdf");
    return name;
}

QString shareText(const QString &fileName)
{
    return QStringLiteral("Compartido ") + fileName;
}

namespace {

// Syntax of a command line (a shell's, or the one a mail helper builds: quotes, separators,
// substitutions, globs), of a mailto address and of a mail header. Letters of every script,
// digits and the rest of the text are no syntax and stay as they are.
bool isSyntax(QChar c, bool blanks)
{
    static const QString syntax = QStringLiteral("\"'`,;:/\\$&|<>()[]{}*?!~#%=+^");
    if (c == u' ')
        return !blanks;
    const QChar::Category category = c.category();
    return syntax.contains(c) || category == QChar::Other_Control || category == QChar::Other_Format
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph || (c.isSpace() && c != u' ');
}

QString limitedTo(const QString &text, bool blanks)
{
    QString safe = text;
    for (QChar &c : safe)
        if (isSyntax(c, blanks))
            c = u'_';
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
