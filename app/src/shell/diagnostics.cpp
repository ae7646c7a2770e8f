/*
 * Writes each diagnostic line to standard output as UTF-8 with a newline, flushes it at once, then
 * passes the same text to the one observer, if set.
 */
#include "diagnostics.h"

#include <cstdio>

namespace {
std::function<void(const QString &)> &observer()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
} // namespace

void Diagnostics::line(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (observer())
        observer()(text);
}

void Diagnostics::setObserver(std::function<void(const QString &)> hook)
{
    observer() = std::move(hook);
}
