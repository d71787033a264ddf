// Attributes of the Linux platform's files: owner and mode, the netatalk
// metadata attribute for the Mac file type, creator and dates, and the
// copies of extended attributes and access control lists.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"
#include "platform/NetatalkMetadata.h"

namespace {

// Extended attribute names and values are at most 64 KiB on Linux; nothing
// larger is ever allocated for one.
constexpr size_t kMaxAttributeSize = 65536;

// The value of one extended attribute of an open file (or, with fd < 0, of
// the path itself, following a link); the cause when it cannot be read
// (ENODATA when the file has no such attribute).
Status readAttribute(int fd, const char* path, const char* name, std::vector<uint8_t>& value) {
    const char* call = fd >= 0 ? "fgetxattr" : "getxattr";
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size =
            fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0) : ::getxattr(path, name, nullptr, 0);
        if (size < 0) {
            return LinuxFileAccess::failed(call);
        }
        if (static_cast<size_t>(size) > kMaxAttributeSize) {
            return LinuxFileAccess::refused(E2BIG, call);
        }
        std::vector<uint8_t> read(static_cast<size_t>(size));
        const ssize_t n = fd >= 0 ? ::fgetxattr(fd, name, read.data(), read.size())
                                  : ::getxattr(path, name, read.data(), read.size());
        if (n >= 0) {
            read.resize(static_cast<size_t>(n));
            value.swap(read);
            return {};
        }
        if (errno != ERANGE) {
            return LinuxFileAccess::failed(call);
        }
        // It grew between the two calls: ask again.
    }
    return LinuxFileAccess::refused(ERANGE, call);
}

// The metadata attribute a change starts from; empty when the file has none
// (or it cannot be read: the write that follows says why).
std::vector<uint8_t> readMetadata(int fd) {
    std::vector<uint8_t> value;
    if (!readAttribute(fd, nullptr, NetatalkMetadata::kAttributeName, value)) {
        value.clear();
    }
    return value;
}

// Writes the attribute and reads it back: success only when the file now
// holds exactly `value`.
Status writeMetadata(int fd, const std::vector<uint8_t>& value) {
    if (::fsetxattr(fd, NetatalkMetadata::kAttributeName, value.data(), value.size(), 0) != 0) {
        return LinuxFileAccess::failed("fsetxattr");
    }
    std::vector<uint8_t> stored;
    if (Status read = readAttribute(fd, nullptr, NetatalkMetadata::kAttributeName, stored); !read) {
        return read;
    }
    return stored == value ? Status() : LinuxFileAccess::refused(EIO, "fgetxattr");
}

// The metadata attribute of the file at the path, following a link.
Status readMetadataAt(const std::string& path, std::vector<uint8_t>& value) {
    return readAttribute(-1, path.c_str(), NetatalkMetadata::kAttributeName, value);
}

// Permission bits, owner and group of the file open in `fd`: every
// attribute read of the platform comes from a descriptor.
Status attributesOf(int fd, FileAttributes& attributes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    attributes.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    attributes.owner = static_cast<uint32_t>(st.st_uid);
    attributes.group = static_cast<uint32_t>(st.st_gid);
    return {};
}

}  // namespace

Status LinuxPlatform::fileAttributes(const std::string& path, FileAttributes& attributes) {
    // What the path names now, a final link followed, taken from a
    // descriptor of it (O_PATH opens nothing: no FIFO can block it).
    const FileDescriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (file.get() < 0) {
        return LinuxFileAccess::failed("open");
    }
    return attributesOf(file.get(), attributes);
}

Status LinuxPlatform::setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle.descriptor()));
    NetatalkMetadata::setTypeCreator(value, type, creator);
    return writeMetadata(handle.descriptor(), value);
}

Status LinuxPlatform::setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) {
    if (::fchown(handle.descriptor(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
        return LinuxFileAccess::failed("fchown");
    }
    return {};
}

Status LinuxPlatform::setPermissions(const FileHandle& handle, uint32_t permissions) {
    if (::fchmod(handle.descriptor(), static_cast<mode_t>(permissions & 07777)) != 0) {
        return LinuxFileAccess::failed("fchmod");
    }
    return {};
}

Status LinuxPlatform::setFileDates(const FileHandle& handle, int64_t creation,
                                   int64_t modification) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle.descriptor()));
    if (!NetatalkMetadata::setDates(value, creation, modification)) {
        // A date the attribute cannot hold.
        return LinuxFileAccess::refused(EOVERFLOW, "fsetxattr");
    }
    if (Status written = writeMetadata(handle.descriptor(), value); !written) {
        return written;
    }
    // The file's own times: modification, and access set to the same.
    struct timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(modification);
    times[1].tv_sec = static_cast<time_t>(modification);
    if (::futimes(handle.descriptor(), times) != 0) {
        return LinuxFileAccess::failed("futimes");
    }
    struct stat st {};
    if (::fstat(handle.descriptor(), &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    // A file system that cannot keep the time asked for.
    if (st.st_mtim.tv_sec != times[1].tv_sec || st.st_mtim.tv_nsec != 0) {
        return LinuxFileAccess::refused(EOVERFLOW, "futimes");
    }
    return {};
}

Status LinuxPlatform::readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) {
    std::vector<uint8_t> value;
    if (Status read = readMetadataAt(path, value); !read) {
        return read;
    }
    // An attribute without the Finder information.
    return NetatalkMetadata::readTypeCreator(value, type, creator)
               ? Status()
               : LinuxFileAccess::refused(EINVAL, "getxattr");
}

Status LinuxPlatform::readFileDates(const std::string& path, int64_t& creation,
                                    int64_t& modification) {
    std::vector<uint8_t> value;
    if (Status read = readMetadataAt(path, value); !read) {
        return read;
    }
    // An attribute without the dates.
    return NetatalkMetadata::readDates(value, creation, modification)
               ? Status()
               : LinuxFileAccess::refused(EINVAL, "getxattr");
}

Status LinuxPlatform::openFileAttributes(const FileHandle& handle, FileAttributes& attributes) {
    return attributesOf(handle.descriptor(), attributes);
}

Status LinuxPlatform::copyExtendedAttributes(const FileHandle& from, const FileHandle& to) {
    const ssize_t size = ::flistxattr(from.descriptor(), nullptr, 0);
    if (size < 0) {
        // A file system without extended attributes has none to copy.
        return errno == ENOTSUP ? Status() : LinuxFileAccess::failed("flistxattr");
    }
    if (static_cast<size_t>(size) > kMaxAttributeSize) {
        return LinuxFileAccess::refused(E2BIG, "flistxattr");
    }
    std::vector<char> names(static_cast<size_t>(size) + 1, 0);
    const ssize_t n = ::flistxattr(from.descriptor(), names.data(), names.size() - 1);
    if (n < 0) {
        return LinuxFileAccess::failed("flistxattr");
    }
    for (size_t at = 0; at < static_cast<size_t>(n);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        // system.* holds the access control lists, copied by libacl.
        if (name.empty() || name.rfind("system.", 0) == 0) {
            continue;
        }
        const bool bUser = name.rfind("user.", 0) == 0;
        std::vector<uint8_t> value;
        // trusted.* and security.* only where the process may set them.
        if (Status read = readAttribute(from.descriptor(), nullptr, name.c_str(), value); !read) {
            if (bUser) {
                return read;
            }
            continue;
        }
        if (::fsetxattr(to.descriptor(), name.c_str(), value.data(), value.size(), 0) != 0 &&
            bUser) {
            return LinuxFileAccess::failed("fsetxattr");
        }
    }
    return {};
}

Status LinuxPlatform::copyAccessControlList(const FileHandle& from, const FileHandle& to) {
    acl_t acl = ::acl_get_fd(from.descriptor());
    if (acl == nullptr) {
        // A file system without access control lists: the mode says all.
        return errno == ENOTSUP || errno == ENOSYS ? Status()
                                                   : LinuxFileAccess::failed("acl_get_fd");
    }
    // A list that only mirrors the mode bits adds nothing to the mode set.
    const Status copied =
        ::acl_equiv_mode(acl, nullptr) == 0 || ::acl_set_fd(to.descriptor(), acl) == 0
            ? Status()
            : LinuxFileAccess::failed("acl_set_fd");
    ::acl_free(acl);
    return copied;
}
