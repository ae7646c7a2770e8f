#include "pdf_writer.h"

#include <QStringConverter>

namespace {

// Text for a literal string in WinAnsi encoding: Latin-1 covers the Spanish letters used here.
QByteArray literal(const QString &text)
{
    QByteArray out;
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return '(' + out + ')';
}

// A page without text: grey bars where the lines would be, as a scanned page shows them.
QByteArray scannedContent(const PdfPage &page)
{
    QByteArray s = "0.35 g\n";
    for (qsizetype i = 0; i < page.lines.size() + 1; ++i)
        s += "56 " + QByteArray::number(770 - 14 * int(i)) + " 420 8 re f\n";
    return s;
}

QByteArray pageContent(const PdfPage &page, int number, int total)
{
    if (!page.textLayer)
        return scannedContent(page);
    QByteArray s;
    s += "BT /F2 16 Tf 56 780 Td " + literal(page.heading) + " Tj ET\n";
    s += "0.2 0.5 0.3 RG 1.5 w 56 770 m 539 770 l S\n";
    s += "BT /F1 11 Tf 14 TL 56 745 Td\n";
    for (const QString &line : page.lines)
        s += literal(line) + " Tj T*\n";
    s += "ET\n";
    s += "BT /F1 9 Tf 260 30 Td "
        + literal(QStringLiteral("Página %1 de %2").arg(number).arg(total)) + " Tj ET\n";
    return s;
}

} // namespace

void placeWord(QList<PdfPage> &pages, const QString &word, const QList<int> &onPages)
{
    for (const int page : onPages) {
        if (page >= 0 && page < pages.size())
            pages[page].lines << word;
    }
}

QByteArray writePdf(const QString &documentTitle, const QList<PdfPage> &pages)
{
    // Objects: 1 catalog, 2 page tree, 3 regular font, 4 bold font, 5 info, then per page a page
    // object and its content stream.
    QList<QByteArray> objects;
    const int total = int(pages.size());
    QByteArray kids;
    for (int i = 0; i < total; ++i)
        kids += QByteArray::number(6 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(total) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    objects << "<< /Title " + literal(documentTitle) + " /Producer (demo_server) >>";
    for (int i = 0; i < total; ++i) {
        const QByteArray content = pageContent(pages.at(i), i + 1, total);
        const PdfPage &page = pages.at(i);
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.size.width()) + ' '
                       + QByteArray::number(page.size.height()) + "] "
                   "/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents "
                       + QByteArray::number(7 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
    }

    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\n";
    pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
