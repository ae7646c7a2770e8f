// The texts derived from any contract path and applicant, including texts no JSON answer can
// carry (lone surrogates): the document address, the shared file's name taken from that address
// or from any other address, and the availability check's progress text.

#include "fuzz_support.h"
#include "name_checks.h"

#include "contract_document.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QString> texts = fuzzsupport::textsOf(data, size, 3);
    const QString &base = texts.at(0);
    const QString &path = texts.at(1);
    const QString &applicant = texts.at(2);

    const QString address = contractdocument::documentAddress(base, path);
    namechecks::checkDocumentAddress(base, path, address);
    namechecks::checkShareName(address);
    namechecks::checkShareName(path); // an address of any other form
    namechecks::checkProgressText(applicant);
    return 0;
}
