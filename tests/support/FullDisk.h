#pragma once

#include <csignal>
#include <sys/resource.h>

// Stands in for a full disk without mounting anything: while it lives, no file of this process
// grows past `bytes`. The kernel then refuses writes the way a full disk does, after the file was
// created and part-way through the data (the error is EFBIG, "File too large", where a full disk
// says ENOSPC). Files that stay within the limit are written as usual.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes = 0) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};
