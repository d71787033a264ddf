#include "platform/LinuxPlatform.h"

#include <fcntl.h>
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
#include <fstream>
#include <iterator>
#include <new>
#include <thread>

#include "base/PathTool.h"
#include "platform/LinuxVolumes.h"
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

bool writeAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool readSmallFile(const char* path, std::string& out) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The metadata attribute of an open file, or nothing when it has none (or
// one that is not of the expected size).
std::vector<uint8_t> readMetadata(int fd) {
    std::vector<uint8_t> value(NetatalkMetadata::kSize);
    const ssize_t n = ::fgetxattr(fd, NetatalkMetadata::kAttributeName, value.data(), value.size());
    if (n != static_cast<ssize_t>(value.size())) {
        value.clear();
    }
    return value;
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
    std::vector<uint8_t> value(NetatalkMetadata::kSize);
    const ssize_t n =
        ::getxattr(path.c_str(), NetatalkMetadata::kAttributeName, value.data(), value.size());
    if (n != static_cast<ssize_t>(value.size())) {
        value.clear();
    }
    return value;
}

}  // namespace

// --- Files -------------------------------------------------------------------

bool LinuxPlatform::allocateBuffer(std::vector<uint8_t>& buffer, size_t size) {
    constexpr size_t kHugePage = size_t{2} << 20;
    try {
        std::vector<uint8_t> fresh;
        fresh.reserve(size);
        // Ask for huge pages over the aligned part of a large buffer before
        // its first touch; a refusal only costs speed.
        if (size >= 2 * kHugePage) {
            const auto start = reinterpret_cast<uintptr_t>(fresh.data());
            const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
            const uintptr_t end = (start + size) & ~(kHugePage - 1);
            if (aligned < end) {
                ::madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
            }
        }
        fresh.resize(size);
        buffer.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool LinuxPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> data;
    if (size == SIZE_MAX || !allocateBuffer(data, size + 1)) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd.get(), data.data() + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;  // the file shrank since fstat
        }
        done += static_cast<size_t>(n);
    }
    data.resize(done + 1);
    data[done] = 0;
    buffer.swap(data);
    return true;
}

bool LinuxPlatform::writeNewFile(const std::string& path, const uint8_t* data, size_t length) {
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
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
    if ((folderStat.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t self = ::geteuid();
    if (self == 0 || folderStat.st_uid == self) {
        return true;
    }
    struct stat fileStat {};
    if (::lstat(path.c_str(), &fileStat) != 0) {
        return errno == ENOENT;
    }
    return fileStat.st_uid == self;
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
    handle = kNoFile;
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat target {};
    if (followLink) {
        // Only a regular file is ever opened: a FIFO, a socket or a device
        // behind the link is refused before open() could touch it.
        if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
            return false;
        }
    } else {
        flags |= O_NOFOLLOW;
    }
    FileDescriptor fd(::open(path.c_str(), flags));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return false;
    }
    // The link may have been pointed elsewhere between the stat and the open.
    if (followLink && (opened.st_dev != target.st_dev || opened.st_ino != target.st_ino)) {
        return false;
    }
    handle = fd.release();
    return true;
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
    size_t done = 0;
    while (done < length) {
        if (offset > static_cast<uint64_t>(INT64_MAX) - done) {
            return false;
        }
        const ssize_t n = ::pread(handle, data + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;  // the file ends first
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// --- A new file written through its descriptor ---------------------------------

bool LinuxPlatform::copyToNewFile(const std::string& source, const std::string& destination,
                                  FileHandle& handle) {
    handle = kNoFile;
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    FileDescriptor out(
        ::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return false;
    }
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::unlink(destination.c_str());
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(out.get(), buffer, static_cast<size_t>(n))) {
            ::unlink(destination.c_str());
            return false;
        }
    }
    handle = out.release();
    return true;
}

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

bool LinuxPlatform::renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinuxPlatform::syncDirectory(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool LinuxPlatform::readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) {
    return NetatalkMetadata::readTypeCreator(readMetadataAt(path), type, creator);
}

bool LinuxPlatform::readFileDates(const std::string& path, int64_t& creation,
                                  int64_t& modification) {
    return NetatalkMetadata::readDates(readMetadataAt(path), creation, modification);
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
    readSmallFile("/proc/filesystems", filesystems);
    readSmallFile("/proc/self/mountinfo", mountinfo);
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
