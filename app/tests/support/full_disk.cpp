#include "full_disk.h"

#include <csignal>

FullDisk::FullDisk(rlim_t bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_before) != 0)
        return;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_before;
    small.rlim_cur = bytes;
    m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FullDisk::~FullDisk()
{
    if (m_active)
        setrlimit(RLIMIT_FSIZE, &m_before);
}
