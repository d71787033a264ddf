// Files of the Linux platform by path: reading whole and in parts, writing a
// new file, and the tests of what is at a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "base/PathTool.h"
#include "platform/FileDescriptor.h"
#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"

Status LinuxPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    struct stat st {};
    int opened = -1;
    const Status open = LinuxFileAccess::openRegularFile(AT_FDCWD, path.c_str(), 0, st, opened);
    FileDescriptor fd(opened);
    if (!open) {
        return open;
    }
    return readOpened(fd.get(), st, buffer);
}

Status LinuxPlatform::readOpened(int fd, const struct stat& st, std::vector<uint8_t>& buffer) {
    const auto size = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> data;
    if (Status allocated = allocateBuffer(data, size); !allocated) {
        return allocated;
    }
    // From the start and never past the size the file had: what a file
    // grows by meanwhile is not read.
    size_t done = 0;
    if (Status read = LinuxFileAccess::preadUpTo(fd, data.data(), size, 0, done); !read) {
        return read;
    }
    data.resize(done);
    buffer.swap(data);
    return {};
}

Status LinuxPlatform::writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                                   uint32_t permissions) {
    bool bNameTaken = false;
    return LinuxPlatform::createNewFile(path, data, length, permissions, bNameTaken);
}

namespace {

// Creates the file exclusively, never following or replacing anything at
// the path, and writes it with `write` (given the descriptor); a file that
// cannot be written whole or closed is removed again.
template <typename Write>
Status writeExclusiveFile(const std::string& path, uint32_t permissions, bool& bNameTaken,
                          Write write) {
    bNameTaken = false;
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             static_cast<mode_t>(permissions & 07777)));
    if (fd.get() < 0) {
        bNameTaken = errno == EEXIST;
        return LinuxFileAccess::failed("open");
    }
    Status written = write(fd.get());
    if (written && !fd.close()) {
        written = LinuxFileAccess::failed("close");
    }
    if (!written) {
        ::unlink(path.c_str());
    }
    return written;
}

// pwritev in batches of at most IOV_MAX runs; a short write goes on from
// the byte it stopped at.
Status writeRuns(int fd, const std::vector<Platform::ByteRun>& runs) {
    uint64_t offset = 0;
    size_t next = 0;
    size_t doneInRun = 0;
    std::vector<struct iovec> batch;
    while (next < runs.size()) {
        batch.clear();
        for (size_t k = next; k < runs.size() && batch.size() < IOV_MAX; ++k) {
            const size_t skip = k == next ? doneInRun : 0;
            if (runs[k].length > skip) {
                batch.push_back(
                    iovec{const_cast<uint8_t*>(runs[k].data) + skip, runs[k].length - skip});
            }
        }
        if (batch.empty()) {
            return {};
        }
        errno = 0;
        const ssize_t n =
            ::pwritev(fd, batch.data(), static_cast<int>(batch.size()), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that moved nothing without an error: the volume took no more.
            return errno != 0 ? LinuxFileAccess::failed("pwritev")
                              : LinuxFileAccess::refused(ENOSPC, "pwritev");
        }
        offset += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        while (left > 0 && next < runs.size()) {
            const size_t rest = runs[next].length - doneInRun;
            if (left < rest) {
                doneInRun += left;
                left = 0;
            } else {
                left -= rest;
                ++next;
                doneInRun = 0;
            }
        }
        while (next < runs.size() && runs[next].length == doneInRun) {
            ++next;
            doneInRun = 0;
        }
    }
    return {};
}

}  // namespace

Status LinuxPlatform::createNewFile(const std::string& path, const uint8_t* data, size_t length,
                                    uint32_t permissions, bool& bNameTaken) {
    return writeExclusiveFile(path, permissions, bNameTaken, [&](int fd) {
        return LinuxFileAccess::writeAll(fd, data, length);
    });
}

Status LinuxPlatform::createNewFileFromRuns(const std::string& path,
                                            const std::vector<ByteRun>& runs, uint32_t permissions,
                                            bool& bNameTaken) {
    return writeExclusiveFile(path, permissions, bNameTaken,
                              [&](int fd) { return writeRuns(fd, runs); });
}

bool LinuxPlatform::fileExists(const std::string& path, bool* isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (isDirectory != nullptr) {
        *isDirectory = S_ISDIR(st.st_mode);
    }
    return true;
}

bool LinuxPlatform::linkExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool LinuxPlatform::isSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status LinuxPlatform::removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        return {};
    }
    return LinuxFileAccess::failed("unlink");
}

Status LinuxPlatform::isDeletableFile(const std::string& path) {
    // The rule of isDeletableFileIn, from the folder the path names now (its
    // links followed, as a path is) and the entry itself.
    std::string folderPath = PathTool::deletingLastPathComponent(path);
    if (folderPath.empty()) {
        folderPath.assign(1, '.');
    }
    const FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return LinuxFileAccess::failed("open");
    }
    return LinuxFileAccess::mayDeleteIn(folder.get(), -1,
                                        PathTool::lastPathComponent(path).c_str());
}

// --- Reading a file in parts -------------------------------------------------------

Status LinuxPlatform::openFileForReading(const std::string& path, bool followLink,
                                         FileHandle& handle) {
    // Only a regular file is ever opened: a FIFO, a socket or a device (or a
    // link to one) is refused before open() could touch it.
    struct stat st {};
    int fd = -1;
    const Status opened = LinuxFileAccess::openRegularFile(AT_FDCWD, path.c_str(),
                                                           followLink ? 0 : O_NOFOLLOW, st, fd);
    handle = FileHandle(*this, fd);
    return opened;
}

Status LinuxPlatform::openFileSize(const FileHandle& handle, uint64_t& size) {
    struct stat st {};
    if (::fstat(handle.descriptor(), &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        return LinuxFileAccess::refused(LinuxFileAccess::notRegularError(st.st_mode), "fstat");
    }
    size = static_cast<uint64_t>(st.st_size);
    return {};
}

Status LinuxPlatform::readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                                 size_t length) {
    // The file ending first is a failure too.
    size_t done = 0;
    if (Status read = LinuxFileAccess::preadUpTo(handle.descriptor(), data, length, offset, done);
        !read) {
        return read;
    }
    return done == length ? Status() : LinuxFileAccess::refused(ENODATA, "pread");
}

// --- A new file written through its descriptor ---------------------------------

Status LinuxPlatform::syncFile(const FileHandle& handle) {
    return ::fsync(handle.descriptor()) == 0 ? Status() : LinuxFileAccess::failed("fsync");
}

Status LinuxPlatform::closeFile(int descriptor) {
    return ::close(descriptor) == 0 ? Status() : LinuxFileAccess::failed("close");
}
