#pragma once
// What every fuzz target shares: the failed-check report, the Qt application object and turning
// the input bytes into the texts a target needs.

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property is a finding like a sanitizer report: say which and stop with a crash, so
// libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzzsupport::failed(#condition, __FILE__, __LINE__);                                                       \
    } while (false)

namespace fuzzsupport {

[[noreturn]] inline void failed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

// The one application object of the process; kept until the process ends.
inline void startApplication(int *argc, char ***argv)
{
    if (!QCoreApplication::instance())
        new QCoreApplication(*argc, *argv);
}

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The input as UTF-16 code units (an odd last byte is dropped): reaches lone surrogates and every
// other text that UTF-8 decoding would have mended.
inline QString utf16Of(const std::uint8_t *data, std::size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    return text;
}

// The first byte chooses how the rest becomes text: even as UTF-8, odd as UTF-16. The texts are
// then cut at each "\x1f" (unit separator) into at most `count` pieces; missing ones are empty.
inline QList<QString> textsOf(const std::uint8_t *data, std::size_t size, qsizetype count)
{
    QString whole;
    if (size > 0)
        whole = (data[0] & 1) ? utf16Of(data + 1, size - 1)
                              : QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<QString> texts = whole.split(QChar(0x1f));
    if (texts.size() > count) {
        const QString rest = texts.mid(count - 1).join(QChar(0x1f));
        texts.resize(count - 1);
        texts.append(rest);
    }
    while (texts.size() < count)
        texts.append(QString());
    return texts;
}

inline bool wellFormed(const QString &text)
{
    return QStringView(text).isValidUtf16();
}

} // namespace fuzzsupport
