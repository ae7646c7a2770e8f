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
    if (!page.jpeg.isEmpty())
        s += "q " + QByteArray::number(page.size.width()) + " 0 0 " + QByteArray::number(page.size.height())
            + " 0 0 cm /Im1 Do Q\n";
    if (!page.heading.isEmpty()) {
        s += "BT /F2 16 Tf 56 780 Td " + literal(page.heading) + " Tj ET\n";
        s += "0.2 0.5 0.3 RG 1.5 w 56 770 m 539 770 l S\n";
    }
    s += "BT /F1 11 Tf 14 TL 56 745 Td\n";
    for (const QString &line : page.lines)
        s += literal(line) + " Tj T*\n";
    s += "ET\n";
    if (page.jpeg.isEmpty())
        s += "BT /F1 9 Tf 260 30 Td " + literal(QStringLiteral("Página %1 de %2").arg(number).arg(total)) + " Tj ET\n";
    return s;
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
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
    // object, its content stream and (a scanned page) its picture.
    const int total = int(pages.size());
    QList<int> firstObject; // each page's own objects start here
    int next = 6;
    for (const PdfPage &page : pages) {
        firstObject << next;
        next += page.jpeg.isEmpty() ? 2 : 3;
    }
    QByteArray kids;
    for (int i = 0; i < total; ++i)
        kids += QByteArray::number(firstObject.at(i)) + " 0 R ";
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(total) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    objects << "<< /Title " + literal(documentTitle) + " /Producer (demo_server) >>";
    for (int i = 0; i < total; ++i) {
        const PdfPage &page = pages.at(i);
        const QByteArray first = QByteArray::number(firstObject.at(i));
        const QByteArray picture = page.jpeg.isEmpty()
            ? QByteArray()
            : " /XObject << /Im1 " + QByteArray::number(firstObject.at(i) + 2) + " 0 R >>";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(page.size.width()) + ' '
                + QByteArray::number(page.size.height())
                + "] "
                  "/Resources << /Font << /F1 3 0 R /F2 4 0 R >>"
                + picture + " >> /Contents " + QByteArray::number(firstObject.at(i) + 1) + " 0 R >>";
        objects << stream(QByteArray(), pageContent(page, i + 1, total));
        if (!page.jpeg.isEmpty())
            objects << stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(page.imagePixels.width())
                                  + " /Height " + QByteArray::number(page.imagePixels.height())
                                  + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                              page.jpeg);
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
