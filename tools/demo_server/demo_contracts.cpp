#include "demo_contracts.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include "pdf_writer.h"

#include <QHash>
#include <QRegularExpression>

namespace DemoContracts {

const QList<DemoOption> &formats()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid;
    // the other tables do the same.
    static const QList<DemoOption> list{
        {1, QStringLiteral("Contrato de adhesión estándar"), QStringLiteral("ESTANDAR")},
        {2, QStringLiteral("Contrato con reserva de dominio"), QStringLiteral("RESERVA")},
        {3, QStringLiteral("Contrato de arrendamiento mercantil"), QStringLiteral("LEASING")},
    };
    return list;
}

// The ids have gaps (8, 12, 17), so look them up by value, as customerName does, and never use
// them as list positions.
const QList<DemoOption> &customers()
{
    static const QList<DemoOption> list{
        {8, QStringLiteral("Automotores del Pacífico S.A."), QStringLiteral("AUTOPAC")},
        {12, QStringLiteral("Comercial Andina Motors"), QStringLiteral("ANDINA")},
        {17, QStringLiteral("Importadora Sierra Norte"), QStringLiteral("SIERRA")},
    };
    return list;
}

// The first number of a row is the owning customer, the second the agency's own id. Each row of
// contracts() names an agency of its own customer, a rule to keep when adding rows.
const QList<DemoAgency> &agencies()
{
    static const QList<DemoAgency> list{
        {8, {3, QStringLiteral("Agencia Guayaquil Norte"), QStringLiteral("GYE-N")}},
        {8, {4, QStringLiteral("Agencia Quito Sur"), QStringLiteral("UIO-S")}},
        {12, {5, QStringLiteral("Agencia Cuenca Centro"), QStringLiteral("CUE-C")}},
        {17, {6, QStringLiteral("Agencia Ambato"), QStringLiteral("AMB")}},
        {17, {7, QStringLiteral("Agencia Manta"), QStringLiteral("MEC")}},
        {17, {9, QStringLiteral("Agencia Loja"), QStringLiteral("LOJ")}},
    };
    return list;
}

const QList<DemoContract> &contracts()
{
    // Some contracts have no document yet, to show the missing-document message.
    static const QList<DemoContract> list{
        {1203, 1, 1, 8, 3, QStringLiteral("ANA MARÍA PÉREZ GONZÁLEZ"), QStringLiteral("0912345678"), QString(),
         QStringLiteral("CHEVROLET D-MAX 3.0 CD 4X4"), QStringLiteral("9GDFA1234KB001122"),
         QStringLiteral("2024/05/C1203.pdf"), true},
        {1204, 1, 1, 8, 3, QStringLiteral("CARLOS EDUARDO VILLACRÉS MORA"), QStringLiteral("0923456789"), QString(),
         QStringLiteral("KIA SPORTAGE LX 2.0"), QStringLiteral("KNAPB81ABM7012345"),
         QStringLiteral("2024/05/C1204.pdf"), true},
        {1210, 1, 1, 8, 4, QStringLiteral("TRANSPORTES DEL LITORAL CIA. LTDA."), QStringLiteral("0991234567001"),
         QStringLiteral("TRANSPORTES DEL LITORAL CIA. LTDA."), QStringLiteral("HINO DUTRO 300 4.0"),
         QStringLiteral("JHHZC0001L0012345"), QStringLiteral("2024/06/C1210.pdf"), true},
        {1215, 1, 2, 8, 3, QStringLiteral("LUIS ALBERTO ÑAUPARI"), QStringLiteral("1712345678"), QString(),
         QStringLiteral("TOYOTA HILUX 2.7 CS"), QStringLiteral("MR0EX8CD0L1234567"),
         QStringLiteral("2024/06/C1215.pdf"), false},
        {1302, 1, 1, 12, 5, QStringLiteral("MARÍA JOSÉ ANDRADE PEÑA"), QStringLiteral("0102345678"), QString(),
         QStringLiteral("HYUNDAI TUCSON 2.0 GL"), QStringLiteral("KMHJ3814ALU123456"),
         QStringLiteral("2024/07/C1302.pdf"), true},
        {1303, 1, 3, 12, 5, QStringLiteral("CONSTRUCTORA AUSTRAL S.A."), QStringLiteral("0190012345001"),
         QStringLiteral("CONSTRUCTORA AUSTRAL S.A."), QStringLiteral("MERCEDES-BENZ ACTROS 2646"),
         QStringLiteral("WDB9340321L123456"), QStringLiteral("2024/07/C1303.pdf"), true},
        {1401, 1, 1, 17, 6, QStringLiteral("JOSÉ LUIS MOREIRA ZAMBRANO"), QStringLiteral("1812345678"), QString(),
         QStringLiteral("NISSAN FRONTIER NP300 2.5"), QStringLiteral("3N6CD33B2ZK123456"),
         QStringLiteral("2024/08/C1401.pdf"), true},
        {1402, 1, 2, 17, 7, QStringLiteral("PESQUERA MANABITA S.A."), QStringLiteral("1391234567001"),
         QStringLiteral("PESQUERA MANABITA S.A."), QStringLiteral("ISUZU NPR 816 4.0"),
         QStringLiteral("JALC4B16787012345"), QStringLiteral("2024/08/C1402.pdf"), false},
        {1403, 1, 1, 17, 9, QStringLiteral("ROSA ELENA CHAMBA JARAMILLO"), QStringLiteral("1102345678"), QString(),
         QStringLiteral("SUZUKI VITARA 1.6 GLX"), QStringLiteral("JS3TD54V7L4123456"),
         QStringLiteral("2024/09/C1403.pdf"), true},
        {2101, 2, 1, 8, 3, QStringLiteral("ANA MARÍA PÉREZ GONZÁLEZ"), QStringLiteral("0912345678"), QString(),
         QStringLiteral("CHEVROLET AVEO FAMILY 1.5"), QStringLiteral("9GATJ5164EB012345"),
         QStringLiteral("2023/11/T2101.pdf"), true},
        {2102, 2, 1, 8, 4, QStringLiteral("COMERCIAL EL ROSAL S.A."), QStringLiteral("0992345678001"),
         QStringLiteral("COMERCIAL EL ROSAL S.A."), QStringLiteral("FORD RANGER XLT 3.2"),
         QStringLiteral("8AFAR23L5HJ123456"), QStringLiteral("2023/11/T2102.pdf"), true},
        {2103, 2, 2, 8, 3, QStringLiteral("PEDRO ANTONIO SALAZAR"), QStringLiteral("0934567890"), QString(),
         QStringLiteral("MAZDA BT-50 2.2"), QStringLiteral("MM7UR4DF2JW123456"), QStringLiteral("2023/12/T2103.pdf"),
         false},
        {2201, 2, 1, 12, 5, QStringLiteral("MARÍA JOSÉ ANDRADE PEÑA"), QStringLiteral("0102345678"), QString(),
         QStringLiteral("RENAULT DUSTER 1.6"), QStringLiteral("9FBHSRAJBKM123456"), QStringLiteral("2024/01/T2201.pdf"),
         true},
        {2301, 2, 1, 17, 6, QStringLiteral("AGRÍCOLA TUNGURAHUA CIA. LTDA."), QStringLiteral("1891234567001"),
         QStringLiteral("AGRÍCOLA TUNGURAHUA CIA. LTDA."), QStringLiteral("JAC HFC1035 2.8"),
         QStringLiteral("LJ11KBBC7K1123456"), QStringLiteral("2024/02/T2301.pdf"), true},
        {2302, 2, 3, 17, 9, QStringLiteral("FERNANDO JAVIER OCHOA"), QStringLiteral("1103456789"), QString(),
         QStringLiteral("GREAT WALL WINGLE 7 2.0"), QStringLiteral("LGWDBE176LB123456"),
         QStringLiteral("2024/02/T2302.pdf"), true},
    };
    return list;
}

QString customerName(int customerId)
{
    for (const DemoOption &customer : customers())
        if (customer.optionid == customerId)
            return customer.description;
    return QString();
}

QList<DemoContract> search(const QString &typeContract, const QString &customerId, const QString &agencyId,
                           const QString &formatId, const QString &text)
{
    const auto idMatches = [](const QString &wanted, int id) {
        return wanted.isEmpty() || wanted == QString::number(id);
    };
    const QString key = text.trimmed();
    QList<DemoContract> found;
    for (const DemoContract &c : contracts()) {
        if (QString::number(c.typeContract) != typeContract || !idMatches(customerId, c.customerId)
            || !idMatches(agencyId, c.agencyId) || !idMatches(formatId, c.formatId))
            continue;
        if (!key.isEmpty() && !c.identityNumber.contains(key, Qt::CaseInsensitive)
            && !c.applicant.contains(key, Qt::CaseInsensitive) && !c.company.contains(key, Qt::CaseInsensitive)
            && !c.chassis.contains(key, Qt::CaseInsensitive))
            continue;
        found << c;
    }
    return found;
}

namespace {

QList<PdfPage> contractPages(const DemoContract &c)
{
    const bool adhesion = c.typeContract == 1;
    const QString kind = adhesion ? QStringLiteral("CONTRATO DE ADHESIÓN") : QStringLiteral("CONTRATO DE TERMINACIÓN");
    QList<PdfPage> pages;
    pages << PdfPage{
        kind + QStringLiteral(" No. %1").arg(c.contractID),
        {QStringLiteral("Fiduciaria: FIDUCIARIA DEL LITORAL S.A."),
         QStringLiteral("Cliente: %1 (código %2)").arg(customerName(c.customerId)).arg(c.customerId), QString(),
         QStringLiteral("Solicitante: %1").arg(c.applicant), QStringLiteral("Identificación: %1").arg(c.identityNumber),
         c.company.isEmpty() ? QStringLiteral("Persona natural") : QStringLiteral("Razón social: %1").arg(c.company),
         QString(), QStringLiteral("Vehículo: %1").arg(c.vehicle), QStringLiteral("Chasis: %1").arg(c.chassis),
         QString(), QStringLiteral("Documento: %1").arg(c.path)}};
    pages << PdfPage{
        QStringLiteral("CLÁUSULAS"),
        {QStringLiteral("PRIMERA.- Objeto: el solicitante %1 al fideicomiso de garantía")
             .arg(adhesion ? QStringLiteral("se adhiere") : QStringLiteral("da por terminada su adhesión")),
         QStringLiteral("constituido sobre el vehículo descrito en la primera página."), QString(),
         QStringLiteral("SEGUNDA.- Obligaciones: el solicitante mantendrá el vehículo asegurado"),
         QStringLiteral("y al día en sus matrículas mientras dure el contrato."), QString(),
         QStringLiteral("TERCERA.- Domicilio: las partes fijan su domicilio en la ciudad de la agencia"),
         QStringLiteral("y se someten a sus jueces competentes.")}};
    pages << PdfPage{QStringLiteral("FIRMAS"),
                     {QString(), QString(), QStringLiteral("______________________________"),
                      QStringLiteral("FIDUCIARIA DEL LITORAL S.A."), QString(), QString(),
                      QStringLiteral("______________________________"), c.applicant, c.identityNumber}};
    return pages;
}

} // namespace

QByteArray document(const QString &path)
{
    // A sample of many pages: "muestras/paginas-N.pdf", N from 1 to kMaxSamplePages.
    static const QRegularExpression sample(QStringLiteral("^muestras/paginas-([1-9][0-9]{0,3})\\.pdf$"));
    if (const QRegularExpressionMatch match = sample.match(path); match.hasMatch()) {
        const int pages = match.captured(1).toInt();
        return pages <= kMaxSamplePages ? longDocument(pages) : QByteArray();
    }
    // A scanned sample: "muestras/escaneado-N.pdf", N from 1 to kMaxScannedPages.
    static const QRegularExpression scanned(QStringLiteral("^muestras/escaneado-([1-9][0-9]?)\\.pdf$"));
    if (const QRegularExpressionMatch match = scanned.match(path); match.hasMatch())
        return scannedDocument(match.captured(1).toInt());
    static QHash<int, QByteArray> made;
    for (const DemoContract &c : contracts()) {
        if (c.path != path || !c.hasDocument)
            continue;
        auto it = made.find(c.contractID);
        if (it == made.end())
            it = made.insert(c.contractID, writePdf(QStringLiteral("Contrato %1").arg(c.contractID), contractPages(c)));
        return *it;
    }
    return QByteArray();
}

namespace {

// A picture with what makes a photograph costly to compress and decode: smooth shading over the
// whole page, edges, and grain in every pixel. `seed` makes each page its own.
QByteArray scannedPicture(int seed, const QSize &pixels)
{
    QImage image(pixels, QImage::Format_RGB32);
    quint32 grain = 2463534242u + quint32(seed) * 7919u;
    for (int y = 0; y < pixels.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y) / pixels.height();
        for (int x = 0; x < pixels.width(); ++x) {
            const double u = double(x) / pixels.width();
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            const int noise = int(grain % 25) - 12;
            const double shade = 0.5 + 0.25 * std::sin(6.0 * u + seed) * std::cos(4.0 * v - seed)
                + ((int(u * 40 + seed) + int(v * 56)) % 7 == 0 ? 0.2 : 0.0);
            const int base = std::clamp(int(shade * 220) + noise, 0, 255);
            line[x] = qRgb(std::clamp(base + 18, 0, 255), base, std::clamp(base - 14, 0, 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return jpeg;
}

} // namespace

QByteArray scannedDocument(int pageCount)
{
    static QHash<int, QByteArray> made;
    if (pageCount < 1 || pageCount > kMaxScannedPages)
        return QByteArray();
    auto it = made.find(pageCount);
    if (it == made.end()) {
        static QList<QByteArray> pictures; // page n's picture, made once for every document
        const QSize a4At300Dpi(2480, 3508);
        QList<PdfPage> pages;
        for (int i = 0; i < pageCount; ++i) {
            if (pictures.size() <= i)
                pictures << scannedPicture(i, a4At300Dpi);
            PdfPage page;
            page.jpeg = pictures.at(i);
            page.imagePixels = a4At300Dpi;
            pages << page;
        }
        it = made.insert(pageCount, writePdf(QStringLiteral("Contrato escaneado de %1 páginas").arg(pageCount), pages));
    }
    return *it;
}

// The kMaxSamplePages limit is enforced in document, so a direct caller is not held to it.
QByteArray longDocument(int pageCount)
{
    // Keyed by page count and so kept apart from the cache in document: a sample of 1203 pages
    // must not be mistaken for contract 1203.
    static QHash<int, QByteArray> made;
    auto it = made.find(pageCount);
    if (it == made.end()) {
        // The first contract's pages over and over, each numbered in the whole.
        const QList<PdfPage> contract = contractPages(contracts().front());
        QList<PdfPage> pages;
        // With three pages to repeat, a count of 7 takes positions 0, 1, 2, 0, 1, 2, 0 and ends on
        // a cover page.
        for (int i = 0; i < pageCount; ++i)
            pages << contract.at(i % contract.size());
        it = made.insert(pageCount, writePdf(QStringLiteral("Muestra de %1 páginas").arg(pageCount), pages));
    }
    return *it;
}

} // namespace DemoContracts

QByteArray DemoContracts::manyRowsAnswer(int count)
{
    QByteArray body = R"({"result":1,"data":[)";
    body.reserve(qsizetype(count) * 200 + 64);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        const QByteArray n = QByteArray::number(i + 1);
        body += R"({"contractID":)" + QByteArray::number(100000 + i) + R"(,"applicant":"Solicitante de prueba )" + n
            + R"(","customer":"Cooperativa Andina","customerid":"8","vehicle":"Camioneta 4x4 modelo )" + n
            + R"(","path":"contratos/adhesion/C)" + n + R"(.pdf"})";
    }
    body += R"(],"message":"OK"})";
    return body;
}
