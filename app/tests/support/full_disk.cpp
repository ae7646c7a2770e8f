#include "full_disk.h"

#include <csignal>

FullDisk::FullDisk(rlim_t bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_before) != 0)
        return;
    // A write past the limit then fails with EFBIG instead of ending the process.
    m_signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_before;
    small.rlim_cur = bytes;
    m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FullDisk::~FullDisk()
{
    if (m_active)
        setrlimit(RLIMIT_FSIZE, &m_before);
    if (m_signalBefore != SIG_ERR)
        std::signal(SIGXFSZ, m_signalBefore);
}
