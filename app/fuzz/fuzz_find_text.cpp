// The viewer's find over any text a document can hold (lone surrogates, marks without a letter,
// letters that fold to several, runs of blanks and line breaks) and any query: every folded
// character points into the original text, in order, and every match is a stretch of the original,
// in order and not overlapping, whose own folded text holds the query.

#include "fuzz_support.h"

#include "text_folding.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QString> texts = fuzzsupport::textsOf(data, size, 2);
    const QString &page = texts.at(0);
    const FoldedText folded = TextFolding::fold(page);
    if (folded.source.size() != folded.text.size())
        std::abort();
    for (qsizetype i = 0; i < folded.source.size(); ++i) {
        const int from = folded.source.at(i);
        if (from < 0 || from >= page.size() || (i > 0 && from < folded.source.at(i - 1)))
            std::abort();
    }
    const QString query = TextFolding::foldQuery(texts.at(1));
    int end = 0;
    for (const TextFolding::Span &span : TextFolding::findAll(folded, query)) {
        if (query.isEmpty() || span.start < end || span.length < 1 || span.start + span.length > page.size())
            std::abort();
        if (!TextFolding::fold(page.mid(span.start, span.length)).text.contains(query))
            std::abort();
        end = span.start + span.length;
    }
    return 0;
}
