// Attributes of the Linux platform's files: owner and mode, the netatalk
// metadata attribute for the Mac file type, creator and dates, and the
// copies of extended attributes and access control lists.
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"
#include "platform/NetatalkMetadata.h"

namespace {

// Extended attribute names and values are at most 64 KiB on Linux; nothing
// larger is ever allocated for one.
constexpr size_t kMaxAttributeSize = 65536;

// The value of one extended attribute of an open file (or, with fd < 0, of
// the path itself, following a link); nothing, with the cause noted (ENODATA
// when the file has no such attribute), when it cannot be read.
std::optional<std::vector<uint8_t>> readAttribute(int fd, const char* path, const char* name) {
    const char* call = fd >= 0 ? "fgetxattr" : "getxattr";
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size =
            fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0) : ::getxattr(path, name, nullptr, 0);
        if (size < 0) {
            LinuxFileAccess::failed(call);
            return std::nullopt;
        }
        if (static_cast<size_t>(size) > kMaxAttributeSize) {
            LinuxFileAccess::refused(E2BIG, call);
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
            LinuxFileAccess::failed(call);
            return std::nullopt;
        }
        // It grew between the two calls: ask again.
    }
    LinuxFileAccess::refused(ERANGE, call);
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
        return LinuxFileAccess::failed("fsetxattr");
    }
    return readMetadata(fd) == value || LinuxFileAccess::refused(EIO, "fgetxattr");
}

// The metadata attribute of the file at the path, following a link; empty
// when it has none or it cannot be read (the cause noted, and
// tMetadataRead false on this thread until its next read).
thread_local bool tMetadataRead = false;

std::vector<uint8_t> readMetadataAt(const std::string& path) {
    std::optional<std::vector<uint8_t>> value =
        readAttribute(-1, path.c_str(), NetatalkMetadata::kAttributeName);
    tMetadataRead = value.has_value();
    return std::move(value).value_or(std::vector<uint8_t>());
}

// The cause of metadata that holds no answer: the failed read, when it
// failed, else an attribute without the entry asked for.
bool noteUnreadableMetadata() {
    return !tMetadataRead || LinuxFileAccess::refused(EINVAL, "getxattr");
}

}  // namespace

bool LinuxPlatform::fileAttributes(const std::string& path, FileAttributes& attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return LinuxFileAccess::failed("stat");
    }
    attributes.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    attributes.owner = static_cast<uint32_t>(st.st_uid);
    attributes.group = static_cast<uint32_t>(st.st_gid);
    return true;
}

bool LinuxPlatform::setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle.descriptor()));
    NetatalkMetadata::setTypeCreator(value, type, creator);
    return writeMetadata(handle.descriptor(), value);
}

bool LinuxPlatform::setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) {
    return ::fchown(handle.descriptor(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) ==
               0 ||
           LinuxFileAccess::failed("fchown");
}

bool LinuxPlatform::setPermissions(const FileHandle& handle, uint32_t permissions) {
    return ::fchmod(handle.descriptor(), static_cast<mode_t>(permissions & 07777)) == 0 ||
           LinuxFileAccess::failed("fchmod");
}

bool LinuxPlatform::setFileDates(const FileHandle& handle, int64_t creation, int64_t modification) {
    std::vector<uint8_t> value = NetatalkMetadata::startFrom(readMetadata(handle.descriptor()));
    if (!NetatalkMetadata::setDates(value, creation, modification)) {
        // A date the attribute cannot hold.
        return LinuxFileAccess::refused(EOVERFLOW, "fsetxattr");
    }
    if (!writeMetadata(handle.descriptor(), value)) {
        return false;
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
    return (st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == 0) ||
           LinuxFileAccess::refused(EOVERFLOW, "futimes");
}

bool LinuxPlatform::readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) {
    return NetatalkMetadata::readTypeCreator(readMetadataAt(path), type, creator) ||
           noteUnreadableMetadata();
}

bool LinuxPlatform::readFileDates(const std::string& path, int64_t& creation,
                                  int64_t& modification) {
    return NetatalkMetadata::readDates(readMetadataAt(path), creation, modification) ||
           noteUnreadableMetadata();
}

bool LinuxPlatform::openFileAttributes(const FileHandle& handle, FileAttributes& attributes) {
    struct stat st {};
    if (::fstat(handle.descriptor(), &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    attributes.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    attributes.owner = static_cast<uint32_t>(st.st_uid);
    attributes.group = static_cast<uint32_t>(st.st_gid);
    return true;
}

bool LinuxPlatform::copyExtendedAttributes(const FileHandle& from, const FileHandle& to) {
    const ssize_t size = ::flistxattr(from.descriptor(), nullptr, 0);
    if (size < 0) {
        // A file system without extended attributes has none to copy.
        return errno == ENOTSUP || LinuxFileAccess::failed("flistxattr");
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
        const std::optional<std::vector<uint8_t>> value =
            readAttribute(from.descriptor(), nullptr, name.c_str());
        // trusted.* and security.* only where the process may set them.
        if (!value) {
            if (bUser) {
                return false;
            }
            continue;
        }
        if (::fsetxattr(to.descriptor(), name.c_str(), value->data(), value->size(), 0) != 0 &&
            bUser) {
            return LinuxFileAccess::failed("fsetxattr");
        }
    }
    return true;
}

bool LinuxPlatform::copyAccessControlList(const FileHandle& from, const FileHandle& to) {
    acl_t acl = ::acl_get_fd(from.descriptor());
    if (acl == nullptr) {
        // A file system without access control lists: the mode says all.
        return errno == ENOTSUP || errno == ENOSYS || LinuxFileAccess::failed("acl_get_fd");
    }
    // A list that only mirrors the mode bits adds nothing to the mode set.
    const bool bOk = ::acl_equiv_mode(acl, nullptr) == 0 ||
                     ::acl_set_fd(to.descriptor(), acl) == 0 ||
                     LinuxFileAccess::failed("acl_set_fd");
    ::acl_free(acl);
    return bOk;
}
