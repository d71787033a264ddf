/*
 * Reads in chunks until the file ends or the bound is reached. Stopping at the bound also counts
 * as success, so a true result may hold a shortened text.
 */
#include "platform/KernelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool KernelFile::read(const std::string& path, std::string& text, size_t maxBytes) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool bOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (bOk && text.size() < maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    // The last chunk can overshoot: with maxBytes 5000, two full reads give 8192 bytes.
    if (text.size() > maxBytes) {
        text.resize(maxBytes);
    }
    ::close(fd);
    return bOk;
}
