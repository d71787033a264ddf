// Folder listings and folder walks of the Linux platform. A walk works
// relative to open folders: each folder is opened through its parent's
// descriptor without following a link, and an entry is examined with
// fstatat through its folder, so nothing is opened that the walk did not
// mean to open (a FIFO or a device is never opened by a listing or a walk).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

EntryType entryType(unsigned char dType) {
    switch (dType) {
        case DT_DIR:
            return EntryType::Directory;
        case DT_REG:
            return EntryType::Regular;
        case DT_LNK:
            return EntryType::Symlink;
        case DT_UNKNOWN:
            return EntryType::Unknown;
        default:
            return EntryType::Other;
    }
}

EntryStatus statusOf(const struct stat& st) {
    EntryStatus status;
    switch (st.st_mode & S_IFMT) {
        case S_IFDIR:
            status.type = EntryType::Directory;
            break;
        case S_IFREG:
            status.type = EntryType::Regular;
            break;
        case S_IFLNK:
            status.type = EntryType::Symlink;
            break;
        default:
            status.type = EntryType::Other;
            break;
    }
    status.device = static_cast<uint64_t>(st.st_dev);
    status.inode = static_cast<uint64_t>(st.st_ino);
    status.owner = static_cast<uint32_t>(st.st_uid);
    return status;
}

// Reads the entries of an open folder into the listing: whole batches per
// system call, each name copied once.
Status readEntries(int fd, DirectoryListing& listing) {
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            listing.clear();
            return LinuxFileAccess::failed("getdents64");
        }
        if (n == 0) {
            return {};
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            // A folder too big to hold is one that cannot be listed.
            if (!listing.add(std::string_view(name, std::strlen(name)), entryType(entry->d_type))) {
                listing.clear();
                return LinuxFileAccess::refused(ENOMEM, "getdents64");
            }
        }
    }
}

// Checks what was opened and hands it out in `folder`; closes
// it on failure.
Platform::FolderOpen opened(Platform& platform, int fd, Platform::FolderHandle& folder,
                            EntryStatus& status) {
    if (fd < 0) {
        // A name that is gone, or is not a folder (a link put in its place).
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP
                   ? Platform::FolderOpen::Gone
                   : Platform::FolderOpen::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Platform::FolderOpen::Refused;
    }
    status = statusOf(st);
    folder = Platform::FolderHandle(platform, fd);
    return Platform::FolderOpen::Opened;
}

}  // namespace

Status LinuxPlatform::listDirectory(const std::string& path, bool followLink,
                                    DirectoryListing& listing) {
    listing.clear();
    const int fd = ::open(path.c_str(), kFolderFlags | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return LinuxFileAccess::failed("open");
    }
    struct stat st {};
    Status listed = ::fstat(fd, &st) == 0 ? Status() : LinuxFileAccess::failed("fstat");
    if (listed) {
        listing.setDevice(static_cast<uint64_t>(st.st_dev));
        listed = readEntries(fd, listing);
    }
    ::close(fd);
    if (!listed) {
        listing.clear();
    }
    return listed;
}

// --- Walking folders -------------------------------------------------------------

Platform::FolderOpen LinuxPlatform::openFolder(const std::string& path, FolderHandle& folder,
                                               EntryStatus& status) {
    folder = kNoFolder;
    return opened(*this, ::open(path.c_str(), kFolderFlags), folder, status);
}

Platform::FolderOpen LinuxPlatform::openSubfolder(const FolderHandle& parent, const char* name,
                                                  FolderHandle& folder, EntryStatus& status) {
    folder = kNoFolder;
    // One component only: never a way up or across.
    if (name[0] == 0 || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0) {
        return FolderOpen::Gone;
    }
    return opened(*this, ::openat(parent.descriptor(), name, kFolderFlags | O_NOFOLLOW), folder,
                  status);
}

Status LinuxPlatform::listFolder(const FolderHandle& folder, DirectoryListing& listing) {
    listing.clear();
    return readEntries(folder.descriptor(), listing);
}

Status LinuxPlatform::entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                                  EntryStatus& status) {
    struct stat st {};
    const int flags = AT_NO_AUTOMOUNT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::fstatat(parent.descriptor(), name, &st, flags) != 0) {
        return LinuxFileAccess::failed("fstatat");
    }
    status = statusOf(st);
    return {};
}

void LinuxPlatform::closeFolder(int descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}
