#include "text_folding.h"

namespace {

bool isBlank(QChar c)
{
    // pdfium marks the end of a line with \r\n (characters it makes up); a no-break space is a blank too.
    return c.isSpace() || c == QChar(0x00A0);
}

bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Appends the folded form of one character: its compatibility decomposition without the marks
// (so "ﬁ" is "fi" and "Ñ" is "N"), case-folded.
void appendFolded(QChar c, int index, FoldedText &out)
{
    if (c.unicode() < 0x80) {
        out.text.append(QChar(c.toLower()));
        out.source.append(index);
        return;
    }
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
    for (const QChar part : decomposed) {
        if (isMark(part))
            continue;
        for (const QChar folded : QString(part).toCaseFolded()) {
            out.text.append(folded);
            out.source.append(index);
        }
    }
}

} // namespace

namespace TextFolding {

FoldedText fold(const QString &text)
{
    FoldedText out;
    out.text.reserve(text.size());
    out.source.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isBlank(c)) {
            if (!out.text.endsWith(QLatin1Char(' '))) {
                out.text.append(QLatin1Char(' '));
                out.source.append(i);
            }
            continue;
        }
        appendFolded(c, i, out);
    }
    return out;
}

QString foldQuery(const QString &query)
{
    return fold(query).text.trimmed();
}

QList<Span> findAll(const FoldedText &folded, const QString &query)
{
    QList<Span> spans;
    if (query.isEmpty())
        return spans;
    for (qsizetype at = folded.text.indexOf(query); at >= 0; at = folded.text.indexOf(query, at + query.size())) {
        const int first = folded.source.at(at);
        const int last = folded.source.at(at + query.size() - 1);
        spans.append({first, last - first + 1});
    }
    return spans;
}

} // namespace TextFolding
