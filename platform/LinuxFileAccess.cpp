/*
 * Wraps the POSIX calls for checking, opening, reading and writing files so that each outcome
 * comes back as a Status. An error from the kernel goes through failed, which takes errno, while a
 * decision made here goes through refused with an error chosen to fit. The functions work on
 * descriptors and folder-relative names. The one piece of shared state is an atomic hook that
 * openRegularFile runs between examining a name and opening it.
 */
#include "platform/LinuxFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/MoveAll.h"

// Reads errno at the moment it is called, so nothing that may change errno can come between the
// failing call and this one.
Status LinuxFileAccess::failed(const char* call) {
    return Status::failed(errno, call);
}

Status LinuxFileAccess::refused(int error, const char* call) {
    return Status::refused(error, call);
}

int LinuxFileAccess::notRegularError(unsigned int mode) {
    if (S_ISDIR(mode)) {
        return EISDIR;
    }
    return S_ISLNK(mode) ? ELOOP : EINVAL;
}

Status LinuxFileAccess::mayDeleteIn(int folderFd, int fileFd, const char* name) {
    // "." in the folder is the folder itself, whatever its path leads to now.
    if (::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return failed("faccessat");
    }
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) {
        return failed("fstat");
    }
    // The effective user, to match AT_EACCESS above: both tests then judge the same identity.
    const uid_t self = ::geteuid();
    if ((folder.st_mode & S_ISVTX) == 0 || self == 0 || folder.st_uid == self) {
        return {};
    }
    struct stat file {};
    if (fileFd >= 0 ? ::fstat(fileFd, &file) != 0
                    : ::fstatat(folderFd, name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
        return fileFd < 0 && errno == ENOENT ? Status() : failed(fileFd >= 0 ? "fstat" : "fstatat");
    }
    // The sticky bit keeps another user's file: unlink would say EPERM.
    return file.st_uid == self ? Status() : refused(EPERM, "fstat");
}

Status LinuxFileAccess::writeAll(int fd, const uint8_t* data, size_t length) {
    const bool bWritten = moveAll(data, length, [fd](const uint8_t* at, size_t n) {
        // A write that returns 0 leaves errno alone, so without this reset an old value would be
        // taken for the cause below.
        errno = 0;
        return ::write(fd, at, n);
    });
    if (!bWritten) {
        // A write that moved nothing without an error: the volume took no more.
        return errno != 0 ? failed("write") : refused(ENOSPC, "write");
    }
    return {};
}

Status LinuxFileAccess::preadUpTo(int fd, uint8_t* data, size_t length, uint64_t offset,
                                  size_t& done) {
    done = 0;
    while (done < length) {
        // Subtracting done instead of adding it to offset keeps the test from wrapping. With
        // offset INT64_MAX - 10, done 10 still passes and done 11 is refused.
        if (offset > static_cast<uint64_t>(INT64_MAX) - done) {
            return refused(EOVERFLOW, "pread");
        }
        const ssize_t n =
            ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed("pread");
        }
        // Reaching the end is a success, so callers compare done with length. For a 10-byte file,
        // offset 4 and length 16, one read gives 6, the next gives 0, and done stays 6.
        if (n == 0) {
            break;  // the file ends (or shrank since fstat)
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

namespace {

std::atomic<LinuxFileAccess::OpenSeam> gOpenSeam{nullptr};

}  // namespace

void LinuxFileAccess::setOpenSeam(OpenSeam seam) {
    gOpenSeam.store(seam, std::memory_order_release);
}

Status LinuxFileAccess::openRegularFile(int dirfd, const char* name, int flags, struct stat& st,
                                        int& fd) {
    fd = -1;
    struct stat before {};
    // The look must treat a link as the open will. With O_NOFOLLOW a link is examined itself and
    // refused as ELOOP; otherwise both calls follow it to its target.
    const int statFlags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(dirfd, name, &before, statFlags) != 0) {
        return failed("fstatat");
    }
    if (!S_ISREG(before.st_mode)) {
        return refused(notRegularError(before.st_mode), "fstatat");
    }
    if (const OpenSeam seam = gOpenSeam.load(std::memory_order_acquire)) {
        seam(dirfd, name);
    }
    const int opened = ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
    if (opened < 0) {
        return failed("openat");
    }
    if (::fstat(opened, &st) != 0) {
        // The status is built before close, which may overwrite errno.
        const Status status = failed("fstat");
        ::close(opened);
        return status;
    }
    // What was opened must be the regular file examined: a name swapped
    // between the look and the open is refused.
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
        st.st_size < 0) {
        ::close(opened);
        return refused(S_ISREG(st.st_mode) ? EINVAL : notRegularError(st.st_mode), "fstat");
    }
    // Set only once every check has passed; from here the caller owns the descriptor and must
    // close it.
    fd = opened;
    return {};
}
