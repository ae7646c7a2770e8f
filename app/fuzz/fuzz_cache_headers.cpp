// The cache headers of any document-store answer: how long a kept copy stays fresh and which
// conditional headers revalidate it. Any header text gives a valid moment, never before the answer
// came, and conditional headers that hold no line break.

#include "fuzz_support.h"

#include "cache_freshness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QString> texts = fuzzsupport::textsOf(data, size, 6);
    HttpAnswer answer;
    answer.answered = true;
    answer.status = 200;
    const char *names[] = {"Cache-Control", "Expires", "Date", "Age", "ETag", "Last-Modified"};
    for (int i = 0; i < 6; ++i)
        answer.headers.append({names[i], texts.at(i).toLatin1()});
    const QDateTime received = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QDateTime until = CacheFreshness::freshUntil(answer, received);
    FUZZ_CHECK(until.isValid() && until >= received);
    for (const auto &[name, value] : CacheFreshness::conditionalHeaders(CacheFreshness::validators(answer)))
        FUZZ_CHECK(!value.contains('\r') && !value.contains('\n') && !value.isEmpty());
    (void)CacheFreshness::parseHttpDate(texts.at(1).toLatin1());
    (void)CacheFreshness::mayStore(answer);
    return 0;
}
