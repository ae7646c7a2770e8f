#include "one_shot_body.h"

#include <algorithm>
#include <cstring>

OneShotBody::OneShotBody(const QByteArray &bytes, QObject *parent) : QIODevice(parent), m_bytes(bytes)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool OneShotBody::seek(qint64 position)
{
    // Going back to where the body already was is harmless; going back after sending is not.
    // An empty body is never read, so the only rewind it ever sees is the one before a resend.
    if (m_bytes.isEmpty() || (m_started && position < pos()))
        return false;
    return QIODevice::seek(position);
}

qint64 OneShotBody::readData(char *data, qint64 maxSize)
{
    const qint64 left = m_bytes.size() - pos();
    const qint64 count = std::min(left, maxSize);
    if (count <= 0)
        return left < 0 ? -1 : 0;
    std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
    m_started = true;
    return count;
}
