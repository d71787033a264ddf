#include "platform/LinuxFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/MoveAll.h"

bool LinuxFileAccess::stickyBitAllows(const struct stat& folder) {
    const uid_t self = ::geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || self == 0 || folder.st_uid == self;
}

bool LinuxFileAccess::writeAll(int fd, const uint8_t* data, size_t length) {
    return moveAll(data, length, [fd](const uint8_t* at, size_t n) { return ::write(fd, at, n); });
}

size_t LinuxFileAccess::preadUpTo(int fd, uint8_t* data, size_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
        if (offset > static_cast<uint64_t>(INT64_MAX) - done) {
            return SIZE_MAX;
        }
        const ssize_t n =
            ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return SIZE_MAX;
        }
        if (n == 0) {
            break;  // the file ends (or shrank since fstat)
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int LinuxFileAccess::openRegularFile(int dirfd, const char* name, int flags, struct stat& st) {
    struct stat before {};
    const int statFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dirfd, name, &before, statFlags) != 0) {
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        errno = S_ISLNK(before.st_mode) ? ELOOP : EINVAL;
        return -1;
    }
    const int fd = ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
        st.st_ino != before.st_ino || st.st_size < 0) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
