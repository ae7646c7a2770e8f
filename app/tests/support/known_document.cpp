#include "known_document.h"

namespace KnownDocument {

const QString line = QStringLiteral("El señor PEÑA firma aquí.");

QList<PdfPage> pages()
{
    QList<PdfPage> pages;
    pages << PdfPage{QStringLiteral("PÁGINA 1"), {QStringLiteral("Cédula del cliente: 0912345678"), line}};
    pages << PdfPage{QStringLiteral("PÁGINA 2"),
                     {QStringLiteral("Según lo pactado en la cláusula"), QStringLiteral("décima del contrato.")}};
    pages << PdfPage{QStringLiteral("PÁGINA 3"), {QStringLiteral("Texto sin nada que buscar.")}};
    pages << PdfPage{QStringLiteral("PÁGINA 4"),
                     {QStringLiteral("Firma de la señora peña"), QStringLiteral("y del señor Peña.")}};
    PdfPage scan{QString(), {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}};
    scan.textLayer = false;
    pages << scan;
    placeWord(pages, QStringLiteral("ZAFIRO"), {1, 3});
    return pages;
}

} // namespace KnownDocument
