#pragma once

#include <csignal>
#include <sys/resource.h>

// A disk that takes no more than `bytes` of any file the process writes, while the object lives:
// the process's file size limit, with the signal that comes with it ignored, so a write past it
// fails the way a write to a full disk does instead of ending the process.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes = 512);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // False when the limit could not be set.
    bool active() const { return m_active; }

private:
    rlimit m_before{};
    void (*m_signalBefore)(int) = SIG_ERR;
    bool m_active = false;
};
