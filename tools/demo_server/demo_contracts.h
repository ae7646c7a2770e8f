#pragma once
// Sample data of the demo server's contract endpoints: formats, customers, agencies per customer
// and contracts of both types.

#include <QByteArray>
#include <QList>
#include <QString>

struct DemoOption
{
    int optionid;
    QString description;
    QString descriptionshort;
};

struct DemoAgency
{
    int customerId;
    DemoOption option;
};

struct DemoContract
{
    int contractID;
    int typeContract; // 1 adhesion, 2 termination
    int formatId;
    int customerId;
    int agencyId;
    QString applicant;
    QString identityNumber; // cédula or RUC
    QString company;        // company name, empty for a person
    QString vehicle;
    QString chassis;
    QString path;     // document below the store, "/" between parts
    bool hasDocument; // false: the document was not generated yet
};

namespace DemoContracts {

const QList<DemoOption> &formats();
const QList<DemoOption> &customers();
const QList<DemoAgency> &agencies();
const QList<DemoContract> &contracts();

QString customerName(int customerId);

// Contracts of the type that match every non-empty id and the free text (identity number, name,
// company or chassis; case-insensitive, anywhere in the field).
QList<DemoContract> search(const QString &typeContract, const QString &customerId, const QString &agencyId,
                           const QString &formatId, const QString &text);

// The document of the contract stored at `path` ("/" between parts), or an empty array. The path
// "muestras/paginas-N.pdf" holds a sample of N pages (1 to kMaxSamplePages), for long documents,
// and "muestras/escaneado-N.pdf" a scanned one of N pages (1 to kMaxScannedPages).
QByteArray document(const QString &path);

constexpr int kMaxSamplePages = 2000;
// A document of `pageCount` pages made of the first contract's pages over and over.
QByteArray longDocument(int pageCount);

constexpr int kMaxScannedPages = 40;
// A scanned contract of `pageCount` pages (1 to kMaxScannedPages): each page a full-page
// photograph-like picture at 300 dpi (2480 x 3508 pixels, JPEG), no text.
QByteArray scannedDocument(int pageCount);

// A whole search answer (envelope included) with `count` made-up rows, for long lists and
// large bodies.
QByteArray manyRowsAnswer(int count);

} // namespace DemoContracts
