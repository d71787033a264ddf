#include "platform/FolderResolver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/FileDescriptor.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A folder on the way is only passed through: searchable is enough.
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel's own resolution; false when this kernel (or a sandbox) has
// no openat2, so that the component walk answers instead.
bool openWithOpenat2(int base, const char* path, int& fd, Status& status) {
    struct open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, base, path, &how, sizeof how);
    if (opened >= 0) {
        fd = static_cast<int>(opened);
        status = Status();
        return true;
    }
    if (errno == ENOSYS || errno == EPERM) {
        return false;
    }
    status = Status::failed(errno, "openat2");
    return true;
}

// The failure of opening the component `name` inside `folder`: a link
// there is named as openat2 names it (openat says only that it is no
// folder).
Status componentFailure(int folder, const char* name) {
    const int error = errno;
    struct stat st {};
    if (error == ENOTDIR && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        return Status::refused(ELOOP, "openat");
    }
    return Status::failed(error, "openat");
}

// Whether the folder open in `fd` lies on the file system `device`.
Status onDevice(int fd, dev_t device) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Status::failed(errno, "fstat");
    }
    return st.st_dev == device ? Status() : Status::refused(EXDEV, "fstat");
}

Status openByComponents(int base, std::string_view path, bool bSameFileSystem, int& fd) {
    const bool bAbsolute = !path.empty() && path.front() == '/';
    FileDescriptor current(bAbsolute ? ::open("/", kWayFlags) : ::openat(base, ".", kWayFlags));
    if (current.get() < 0) {
        return Status::failed(errno, bAbsolute ? "open" : "openat");
    }
    dev_t device = 0;
    if (bSameFileSystem) {
        struct stat st {};
        if (::fstat(current.get(), &st) != 0) {
            return Status::failed(errno, "fstat");
        }
        device = st.st_dev;
    }
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string name(path.substr(at, end - at));
        at = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        FileDescriptor next(::openat(current.get(), name.c_str(), kWayFlags));
        if (next.get() < 0) {
            return componentFailure(current.get(), name.c_str());
        }
        if (bSameFileSystem) {
            if (Status same = onDevice(next.get(), device); !same) {
                return same;
            }
        }
        current.reset(next.release());
    }
    // The folder itself, readable, in place of the way's descriptor.
    fd = ::openat(current.get(), ".", kFolderFlags);
    return fd >= 0 ? Status() : Status::failed(errno, "openat");
}

}  // namespace

Status FolderResolver::open(int base, std::string_view path, const Options& options, int& fd) {
    fd = -1;
    if (path.find('\0') != std::string_view::npos) {
        return Status::refused(EINVAL, "openat");  // no such name can be asked for
    }
    if (options.method == Method::kOpenat2 && !options.bSameFileSystem) {
        const std::string text(path.empty() ? std::string_view(".") : path);
        Status status;
        if (openWithOpenat2(base, text.c_str(), fd, status)) {
            return status;
        }
    }
    return openByComponents(base, path, options.bSameFileSystem, fd);
}
