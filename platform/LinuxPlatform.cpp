#include "platform/LinuxPlatform.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "base/PathTool.h"
#include "platform/KernelFile.h"
#include "platform/LinuxVolumes.h"
#include "platform/MoveAll.h"
#include "platform/NetatalkMetadata.h"

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    // Hands the descriptor over; this object no longer closes it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

// Whether a folder the process may write lets it remove any file without
// asking the file's owner: it has no sticky bit, or the process is root or
// owns the folder.
bool stickyBitAllows(const struct stat& folder) {
    const uid_t self = ::geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || self == 0 || folder.st_uid == self;
}

bool writeAll(int fd, const uint8_t* data, size_t length) {
    return moveAll(data, length, [fd](const uint8_t* at, size_t n) { return ::write(fd, at, n); });
}

// Reads up to `length` bytes of the file from `offset` on, stopping early
// only where the file ends. The count read, or SIZE_MAX on an error.
size_t preadUpTo(int fd, uint8_t* data, size_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
        if (offset > static_cast<uint64_t>(INT64_MAX) - done) {
            return SIZE_MAX;
        }
        const ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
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

// Extended attribute names and values are at most 64 KiB on Linux; nothing
// larger is ever allocated for one.
constexpr size_t kMaxAttributeSize = 65536;

// The value of one extended attribute of an open file (or, with fd < 0, of
// the path itself, following a link); nothing when it cannot be read.
std::optional<std::vector<uint8_t>> readAttribute(int fd, const char* path, const char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0)
                                     : ::getxattr(path, name, nullptr, 0);
        if (size < 0 || static_cast<size_t>(size) > kMaxAttributeSize) {
            return std::nullopt;
        }
        std::vector<uint8_t> value(static_cast<size_t>(size));
        const ssize_t n = fd >= 0 ? ::fgetxattr(fd, name, value.data(), value.size())
                                  : ::getxattr(path, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // It grew between the two calls: ask again.
    }
    return std::nullopt;
}

// The metadata attribute; empty when the file has none.
std::vector<uint8_t> readMetadata(int fd) {
    return readAttribute(fd, nullptr, NetatalkMetadata::kAttributeName)
        .value_or(std::vector<uint8_t>());
}

// Writes the attribute and reads it back: true only when the file now holds
// exactly `value`.
bool writeMetadata(int fd, const std::vector<uint8_t>& value) {
    if (::fsetxattr(fd, NetatalkMetadata::kAttributeName, value.data(), value.size(), 0) != 0) {
        return false;
    }
    return readMetadata(fd) == value;
}

std::vector<uint8_t> readMetadataAt(const std::string& path) {
    return readAttribute(-1, path.c_str(), NetatalkMetadata::kAttributeName)
        .value_or(std::vector<uint8_t>());
}

// Opens a regular file for reading without ever waiting: O_NONBLOCK, so that
// a pipe swapped in at the last moment cannot block the open, and O_NOCTTY.
// What is at the name is looked at first, so that a pipe, a device or a
// socket is not even opened; the descriptor must then be that same regular
// file. `flags` adds O_NOFOLLOW where a link is not to be followed.
int openRegularFile(int dirfd, const char* name, int flags, struct stat& st) {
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

bool isLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Opens a folder one component at a time, never following a link: every
// component is opened relative to the one before with O_NOFOLLOW.
int openFolderByComponents(int base, const std::string& path) {
    int current = path.empty() || path[0] != '/'
                      ? ::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                      : ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (current >= 0 && at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        const int next =
            ::openat(current, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        current = next;
        errno = error;
    }
    if (current < 0) {
        return -1;
    }
    // The folder itself, readable, for the listing and the flush.
    const int folder = ::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    ::close(current);
    errno = error;
    return folder;
}

}  // namespace

// --- Files -------------------------------------------------------------------

bool LinuxPlatform::allocateImage(MemoryBlock& block, size_t size) {
    if (size == 0) {
        block = MemoryBlock();
        return true;
    }
    // A private anonymous mapping: its pages are zero when first touched,
    // and small pages keep that first touch cheap on a machine whose memory
    // the host has taken back while it idled.
    void* address =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return false;
    }
    // Every page of an image is written: fault them all in with one call
    // rather than one fault at a time. A kernel without it (before 5.14)
    // faults them as they are written.
    ::madvise(address, size, MADV_POPULATE_WRITE);
    block = MemoryBlock::fromMapping(address, size, size, true);
    return true;
}

bool LinuxPlatform::mapOpenFile(FileHandle handle, MemoryBlock& block) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX / 2) {
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (size == 0) {
        block = MemoryBlock();
        return true;
    }
    // A mapped file that shrinks under the mapping faults on the next read of
    // what is gone. Only root and the file's owner can change a file that
    // no group or other may write, so only such a file of root's or of ours
    // is mapped.
    const bool bTrusted = (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                          (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (bTrusted) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
        if (address != MAP_FAILED) {
            block = MemoryBlock::fromMapping(address, size, size, false);
            return true;
        }
    }
    MemoryBlock copy;
    if (!allocateImage(copy, size)) {
        return false;
    }
    if (preadUpTo(handle, copy.data(), size, 0) != size) {
        return false;
    }
    block = std::move(copy);
    return true;
}

bool LinuxPlatform::mapFile(const std::string& path, MemoryBlock& block) {
    struct stat st {};
    FileDescriptor fd(openRegularFile(AT_FDCWD, path.c_str(), 0, st));
    return fd.get() >= 0 && mapOpenFile(fd.get(), block);
}

bool LinuxPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    struct stat st {};
    FileDescriptor fd(openRegularFile(AT_FDCWD, path.c_str(), 0, st));
    return fd.get() >= 0 && readOpened(fd.get(), st, buffer);
}

bool LinuxPlatform::readOpened(int fd, const struct stat& st, std::vector<uint8_t>& buffer) {
    const auto size = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> data;
    if (size == SIZE_MAX || !allocateBuffer(data, size + 1)) {
        return false;
    }
    // From the start and never past the size the file had: what a file
    // grows by meanwhile is not read.
    const size_t done = preadUpTo(fd, data.data(), size, 0);
    if (done == SIZE_MAX) {
        return false;
    }
    data.resize(done + 1);
    data[done] = 0;
    buffer.swap(data);
    return true;
}

bool LinuxPlatform::writeNewFile(const std::string& path, const uint8_t* data, size_t length) {
    bool bNameTaken = false;
    return LinuxPlatform::createNewFile(path, data, length, bNameTaken);
}

bool LinuxPlatform::createNewFile(const std::string& path, const uint8_t* data, size_t length,
                                  bool& bNameTaken) {
    bNameTaken = false;
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        bNameTaken = errno == EEXIST;
        return false;
    }
    if (!writeAll(fd.get(), data, length) || !fd.close()) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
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

bool LinuxPlatform::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool LinuxPlatform::isDeletableFile(const std::string& path) {
    std::string folder = PathTool::deletingLastPathComponent(path);
    if (folder.empty()) {
        folder.assign(1, '.');
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0) {
        return false;
    }
    if (stickyBitAllows(folderStat)) {
        return true;
    }
    struct stat fileStat {};
    if (::lstat(path.c_str(), &fileStat) != 0) {
        return errno == ENOENT;
    }
    return fileStat.st_uid == ::geteuid();
}

bool LinuxPlatform::fileAttributes(const std::string& path, FileAttributes& attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    attributes.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    attributes.owner = static_cast<uint32_t>(st.st_uid);
    attributes.group = static_cast<uint32_t>(st.st_gid);
    return true;
}

// --- Reading a file in parts -------------------------------------------------------

bool LinuxPlatform::openFileForReading(const std::string& path, bool followLink,
                                       FileHandle& handle) {
    // Only a regular file is ever opened: a FIFO, a socket or a device (or a
    // link to one) is refused before open() could touch it.
    struct stat st {};
    handle = openRegularFile(AT_FDCWD, path.c_str(), followLink ? 0 : O_NOFOLLOW, st);
    return handle >= 0;
}

bool LinuxPlatform::openFileSize(FileHandle handle, uint64_t& size) {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool LinuxPlatform::readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) {
    // The file ending first is a failure too.
    return preadUpTo(handle, data, length, offset) == length;
}

// --- A new file written through its descriptor ---------------------------------

bool LinuxPlatform::syncFile(FileHandle handle) {
    return ::fsync(handle) == 0;
}

bool LinuxPlatform::setTypeCreator(FileHandle handle, uint32_t type, uint32_t creator) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle));
    NetatalkMetadata::setTypeCreator(value, type, creator);
    return writeMetadata(handle, value);
}

bool LinuxPlatform::setOwner(FileHandle handle, uint32_t owner, uint32_t group) {
    return ::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool LinuxPlatform::setPermissions(FileHandle handle, uint32_t permissions) {
    return ::fchmod(handle, static_cast<mode_t>(permissions & 07777)) == 0;
}

bool LinuxPlatform::setFileDates(FileHandle handle, int64_t creation, int64_t modification) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle));
    if (!NetatalkMetadata::setDates(value, creation, modification) ||
        !writeMetadata(handle, value)) {
        return false;
    }
    // The file's own times: modification, and access set to the same.
    struct timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(modification);
    times[1].tv_sec = static_cast<time_t>(modification);
    if (::futimes(handle, times) != 0) {
        return false;
    }
    struct stat st {};
    return ::fstat(handle, &st) == 0 && st.st_mtim.tv_sec == times[1].tv_sec &&
           st.st_mtim.tv_nsec == 0;
}

bool LinuxPlatform::closeFile(FileHandle handle) {
    return ::close(handle) == 0;
}

bool LinuxPlatform::readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) {
    return NetatalkMetadata::readTypeCreator(readMetadataAt(path), type, creator);
}

bool LinuxPlatform::readFileDates(const std::string& path, int64_t& creation,
                                  int64_t& modification) {
    return NetatalkMetadata::readDates(readMetadataAt(path), creation, modification);
}

// --- Folder-relative replacement ------------------------------------------------

bool LinuxPlatform::openFolderWithoutLinks(FolderHandle base, const std::string& path,
                                           FolderHandle& folder) {
    folder = kNoFolder;
    const int at = base == kNoFolder ? AT_FDCWD : base;
    if (m_resolve == FolderResolve::Openat2) {
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, at, path.empty() ? "." : path.c_str(), &how,
                                  sizeof how);
        if (fd >= 0) {
            folder = static_cast<int>(fd);
            return true;
        }
        // A kernel (or a sandbox) without openat2: the component walk does
        // the same. Any other error is the answer.
        if (errno != ENOSYS && errno != EPERM) {
            return false;
        }
    }
    folder = openFolderByComponents(at, path);
    return folder >= 0;
}

bool LinuxPlatform::readLinkIn(FolderHandle folder, const std::string& name, std::string& target) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        return false;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return false;
    }
    target.assign(buffer, static_cast<size_t>(n));
    return true;
}

bool LinuxPlatform::openFileIn(FolderHandle folder, const std::string& name, FileHandle& handle,
                               FileIdentity& identity) {
    handle = kNoFile;
    struct stat st {};
    const int fd = openRegularFile(folder, name.c_str(), O_NOFOLLOW, st);
    if (fd < 0) {
        return false;
    }
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    handle = fd;
    return true;
}

bool LinuxPlatform::readOpenFile(FileHandle handle, std::vector<uint8_t>& buffer) {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        return false;
    }
    return readOpened(handle, st, buffer);
}

bool LinuxPlatform::openFileAttributes(FileHandle handle, FileAttributes& attributes) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) {
        return false;
    }
    attributes.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    attributes.owner = static_cast<uint32_t>(st.st_uid);
    attributes.group = static_cast<uint32_t>(st.st_gid);
    return true;
}

bool LinuxPlatform::isDeletableFileIn(FolderHandle folder, FileHandle file) {
    // "." in the folder is the folder itself, whatever its path leads to now.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0) {
        return false;
    }
    if (stickyBitAllows(folderStat)) {
        return true;
    }
    struct stat fileStat {};
    return ::fstat(file, &fileStat) == 0 && fileStat.st_uid == ::geteuid();
}

void LinuxPlatform::removeStagedFilesIn(FolderHandle folder, const std::string& prefix,
                                        size_t suffixLength) {
    // A descriptor of its own for the listing, so that the folder's stays
    // where it is.
    FileDescriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() < 0) {
        return;
    }
    std::vector<std::string> names;
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(listed.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
                name.size() == prefix.size() + suffixLength && name.substr(0, prefix.size()) == prefix &&
                isLowerHex(name.substr(prefix.size()))) {
                names.emplace_back(name);
            }
        }
    }
    for (const std::string& name : names) {
        // Only a regular file: a link or a folder of that name stays.
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

bool LinuxPlatform::copyToNewFileIn(FolderHandle folder, const std::string& name,
                                    const std::string& source, FileHandle& handle,
                                    bool& bNameTaken) {
    handle = kNoFile;
    bNameTaken = false;
    struct stat st {};
    FileDescriptor in(openRegularFile(AT_FDCWD, source.c_str(), O_NOFOLLOW, st));
    // The source is this process's own file: in a temporary folder others
    // may write to, a file of theirs put in its place is not copied.
    if (in.get() < 0 || st.st_uid != ::geteuid()) {
        return false;
    }
    FileDescriptor out(::openat(folder, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        bNameTaken = errno == EEXIST;
        return false;
    }
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && !writeAll(out.get(), chunk, static_cast<size_t>(n)))) {
            ::unlinkat(folder, name.c_str(), 0);
            return false;
        }
        if (n == 0) {
            break;
        }
    }
    handle = out.release();
    return true;
}

bool LinuxPlatform::copyExtendedAttributes(FileHandle from, FileHandle to) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
        // A file system without extended attributes has none to copy.
        return errno == ENOTSUP;
    }
    if (static_cast<size_t>(size) > kMaxAttributeSize) {
        return false;
    }
    std::vector<char> names(static_cast<size_t>(size) + 1, 0);
    const ssize_t n = ::flistxattr(from, names.data(), names.size() - 1);
    if (n < 0) {
        return false;
    }
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        // system.* holds the access control lists, copied by libacl.
        if (name.empty() || name.rfind("system.", 0) == 0) {
            continue;
        }
        const bool bUser = name.rfind("user.", 0) == 0;
        const std::optional<std::vector<uint8_t>> value =
            readAttribute(from, nullptr, name.c_str());
        const bool bCopied =
            value && ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) == 0;
        // trusted.* and security.* only where the process may set them.
        if (!bCopied && bUser) {
            return false;
        }
    }
    return true;
}

bool LinuxPlatform::copyAccessControlList(FileHandle from, FileHandle to) {
    acl_t acl = ::acl_get_fd(from);
    if (acl == nullptr) {
        // A file system without access control lists: the mode says all.
        return errno == ENOTSUP || errno == ENOSYS;
    }
    // A list that only mirrors the mode bits adds nothing to the mode set.
    const bool bOk = ::acl_equiv_mode(acl, nullptr) == 0 || ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    return bOk;
}

bool LinuxPlatform::isSameFileIn(FolderHandle folder, const std::string& name,
                                 const FileIdentity& identity) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_dev) == identity.device &&
           static_cast<uint64_t>(st.st_ino) == identity.inode;
}

bool LinuxPlatform::renameIn(FolderHandle folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

bool LinuxPlatform::removeFileIn(FolderHandle folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool LinuxPlatform::syncFolder(FolderHandle folder) {
    return ::fsync(folder) == 0;
}

bool LinuxPlatform::randomBytes(uint8_t* data, size_t length) {
    return moveAll(data, length, [](uint8_t* at, size_t n) { return ::getrandom(at, n, 0); });
}

// --- Places ------------------------------------------------------------------

std::string LinuxPlatform::applicationPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return std::string();
    }
    return std::string(path, static_cast<size_t>(n));
}

std::string LinuxPlatform::temporaryDirectory() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty()) {
        return "/tmp";
    }
    return folder.string();
}

// --- Volumes -----------------------------------------------------------------

std::vector<std::string> LinuxPlatform::mountedLocalVolumePaths() {
    std::string filesystems;
    std::string mountinfo;
    KernelFile::read("/proc/filesystems", filesystems);
    KernelFile::read("/proc/self/mountinfo", mountinfo, size_t{64} << 20);
    std::vector<std::string> paths;
    for (const LinuxVolumes::Mount& mount :
         LinuxVolumes::localVolumes(mountinfo, LinuxVolumes::blockFileSystems(filesystems))) {
        paths.push_back(mount.mountPath);
    }
    return paths;
}

bool LinuxPlatform::volumeInfo(const std::string& path, bool& removable, bool& unmountable) {
    removable = false;
    unmountable = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    removable = LinuxVolumes::isRemovableDevice("/sys", major(st.st_dev), minor(st.st_dev));
    unmountable = LinuxVolumes::isUnmountable(path, removable);
    return true;
}

// --- Time --------------------------------------------------------------------

int64_t LinuxPlatform::currentTime() {
    return static_cast<int64_t>(::time(nullptr));
}

int32_t LinuxPlatform::nextRandom() {
    return static_cast<int32_t>(std::rand());  // NOLINT: the program never seeds it
}

bool LinuxPlatform::localDate(int year, int month, int day, int hour, int minute, int second,
                              int64_t& date) {
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    calendar.tm_isdst = -1;  // let the time zone rules decide
    const std::time_t t = std::mktime(&calendar);
    if (t == static_cast<std::time_t>(-1)) {
        return false;
    }
    date = static_cast<int64_t>(t);
    return true;
}

void LinuxPlatform::sleepSeconds(double seconds) {
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}
