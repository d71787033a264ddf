// The folder-relative replacement of the Linux platform: a folder opened
// without following a link (by the platform's one resolver), and every step of a replacement (open, copy,
// rename, remove, flush) taken relative to that open folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/HexText.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderResolver.h"
#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"

namespace {

// Opens the folder at `path` (relative: from `base`) by the platform's
// resolver, into a handle of `platform`.
Status openResolved(Platform& platform, const Platform::FolderHandle& base,
                    const std::string& path, const FolderResolver::Options& options,
                    Platform::FolderHandle& folder) {
    // Resetting first closes whatever `folder` held, and a failed open then leaves it empty.
    // `base` must be a different handle: were it the same one, it would be closed here and a
    // relative `path` would start at the working directory instead.
    folder = Platform::kNoFolder;
    int fd = -1;
    const Status opened =
        FolderResolver::open(base.isOpen() ? base.descriptor() : AT_FDCWD, path, options, fd);
    if (opened) {
        folder = Platform::FolderHandle(platform, fd);
    }
    return opened;
}

}  // namespace

Status LinuxPlatform::openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                             FolderHandle& folder) {
    FolderResolver::Options options;
    options.method = m_resolve == FolderResolve::Openat2 ? FolderResolver::Method::kOpenat2
                                                        : FolderResolver::Method::kComponents;
    return openResolved(*this, base, path, options, folder);
}

Status LinuxPlatform::openFolderWithinFileSystem(const FolderHandle& base, const std::string& path,
                                                 FolderHandle& folder) {
    // Only the limit to one file system is set here; the method stays at the default of the
    // options, whatever m_resolve holds.
    FolderResolver::Options options;
    options.bSameFileSystem = true;
    return openResolved(*this, base, path, options, folder);
}

Status LinuxPlatform::readLinkIn(const FolderHandle& folder, const std::string& name,
                                 std::string& target) {
    struct stat st {};
    if (::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return LinuxFileAccess::failed("fstatat");
    }
    if (!S_ISLNK(st.st_mode)) {
        return LinuxFileAccess::refused(EINVAL, "readlinkat");  // as readlinkat says
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(folder.descriptor(), name.c_str(), buffer, sizeof buffer);
    if (n < 0) {
        return LinuxFileAccess::failed("readlinkat");
    }
    // readlinkat neither ends the text with a NUL nor reports that it cut it, so a completely
    // filled buffer may hold only part of the target. With a PATH_MAX of 4096, a result of 4095
    // bytes is accepted and one of 4096 is refused. `target` is assigned only after this check, so
    // a failure leaves it as it was.
    if (n == 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return LinuxFileAccess::refused(ENAMETOOLONG, "readlinkat");
    }
    target.assign(buffer, static_cast<size_t>(n));
    return {};
}

Status LinuxPlatform::openFileIn(const FolderHandle& folder, const std::string& name,
                                 FileHandle& handle, FileIdentity& identity) {
    handle = kNoFile;
    struct stat st {};
    int fd = -1;
    if (Status opened =
            LinuxFileAccess::openRegularFile(folder.descriptor(), name.c_str(), O_NOFOLLOW, st, fd);
        !opened) {
        return opened;
    }
    // The identity comes from the `st` that the open filled, not from a second lookup of the name,
    // so that it belongs to the file held in `handle`. isSameFileIn later compares the name
    // against it. An inode number can be given to a new file once the old one is gone, so keep the
    // handle open for as long as the identity is used.
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    handle = FileHandle(*this, fd);
    return {};
}

Status LinuxPlatform::readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) {
    // The size is asked for again on each call, since the file may have grown or shrunk since it
    // was opened.
    struct stat st {};
    if (::fstat(handle.descriptor(), &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        return LinuxFileAccess::refused(LinuxFileAccess::notRegularError(st.st_mode), "fstat");
    }
    return readOpened(handle.descriptor(), st, buffer);
}

Status LinuxPlatform::isDeletableFileIn(const FolderHandle& folder, const FileHandle& file) {
    return LinuxFileAccess::mayDeleteIn(folder.descriptor(), file.descriptor(), nullptr);
}

void LinuxPlatform::removeStagedFilesIn(const FolderHandle& folder, const std::string& prefix,
                                        size_t suffixLength) {
    // A descriptor of its own for the listing, so that the folder's stays
    // where it is.
    FileDescriptor listed(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() < 0) {
        return;
    }
    // Names are gathered first and removed after the listing ends, so that the folder does not
    // change while it is being read.
    std::vector<std::string> names;
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(listed.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the end of the folder. An error ends the listing too, and the names found up to
        // then are still removed.
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            // Some file systems report no entry type, so DT_UNKNOWN passes here and the fstatat
            // below decides. The length is compared before any substr, which would throw on a name
            // shorter than the prefix. With the prefix "ab." and a suffixLength of 4, "ab.09ef" (7
            // characters) goes on to the digit test, while "ab.09e" and "ab.09ef1" are left alone.
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
                name.size() == prefix.size() + suffixLength &&
                name.substr(0, prefix.size()) == prefix &&
                HexText::isLowerHex(name.substr(prefix.size()))) {
                names.emplace_back(name);
            }
        }
    }
    for (const std::string& name : names) {
        // Only a regular file: a link or a folder of that name stays.
        struct stat st {};
        if (::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            ::unlinkat(folder.descriptor(), name.c_str(), 0);
        }
    }
}

Status LinuxPlatform::copyToNewFileIn(const FolderHandle& folder, const std::string& name,
                                      const std::string& source, FileHandle& handle,
                                      bool& bNameTaken) {
    handle = kNoFile;
    bNameTaken = false;
    struct stat st {};
    int sourceFd = -1;
    const Status opened =
        LinuxFileAccess::openRegularFile(AT_FDCWD, source.c_str(), O_NOFOLLOW, st, sourceFd);
    // Takes over the source descriptor before the result is looked at, so that the returns below
    // need no close of their own.
    FileDescriptor in(sourceFd);
    // The source is this process's own file: in a temporary folder others
    // may write to, a file of theirs put in its place is not copied.
    if (!opened) {
        return opened;
    }
    if (st.st_uid != ::geteuid()) {
        return LinuxFileAccess::refused(EPERM, "fstat");
    }
    // O_EXCL makes the call fail when anything, even a dangling link, already has the name. A file
    // that exists after this point was therefore created here, which is what allows the unlinkat
    // below after a failed copy. Only the owner gets access (0600), and O_RDWR lets the returned
    // handle be read as well as written.
    FileDescriptor out(::openat(folder.descriptor(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        // Only a name already in use sets the flag, so a caller can tell that case, where another
        // name may work, from other failures.
        bNameTaken = errno == EEXIST;
        return LinuxFileAccess::failed("openat");
    }
    uint8_t chunk[65536];
    for (;;) {
        // A read may return less than a full chunk, so only 0 ends the copy. A source of 150000
        // bytes typically arrives as 65536, 65536 and 18928 bytes, then 0.
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        const Status copied =
            n < 0    ? LinuxFileAccess::failed("read")
            : n == 0 ? Status()
                     : LinuxFileAccess::writeAll(out.get(), chunk, static_cast<size_t>(n));
        // The status is already built, so the unlinkat cannot replace the error it reports. No
        // partly written file is meant to stay under the name.
        if (!copied) {
            ::unlinkat(folder.descriptor(), name.c_str(), 0);
            return copied;
        }
        if (n == 0) {
            break;
        }
    }
    // release() passes the descriptor on; without it `out` would close the one that `handle` now
    // owns.
    handle = FileHandle(*this, out.release());
    return {};
}

// Device and inode are compared together because an inode number is unique only within its file
// system. AT_SYMLINK_NOFOLLOW makes a link at the name count as a different file, even one that
// leads to the right file.
Status LinuxPlatform::isSameFileIn(const FolderHandle& folder, const std::string& name,
                                   const FileIdentity& identity) {
    struct stat st {};
    if (::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return LinuxFileAccess::failed("fstatat");
    }
    // Another file (or no regular file) at the name now.
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != identity.device ||
        static_cast<uint64_t>(st.st_ino) != identity.inode) {
        return LinuxFileAccess::refused(ESTALE, "fstatat");
    }
    return {};
}

// Both names are looked up from the same open folder, so moving or renaming that folder meanwhile
// does not matter. An existing file at `to` is replaced in one step: others see the old file or
// the new one, with no moment in which the name is absent.
Status LinuxPlatform::renameIn(const FolderHandle& folder, const std::string& from,
                               const std::string& to) {
    if (::renameat(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str()) != 0) {
        return LinuxFileAccess::failed("renameat");
    }
    return {};
}

// A name that is already gone counts as removed, so the call can be repeated in a cleanup.
Status LinuxPlatform::removeFileIn(const FolderHandle& folder, const std::string& name) {
    if (::unlinkat(folder.descriptor(), name.c_str(), 0) == 0 || errno == ENOENT) {
        return {};
    }
    return LinuxFileAccess::failed("unlinkat");
}

// A rename or removal is an entry in the folder, and flushing the file alone need not make it last
// through a power loss. Call this after renameIn; the file's own bytes need their own flush before
// it.
Status LinuxPlatform::syncFolder(const FolderHandle& folder) {
    return ::fsync(folder.descriptor()) == 0 ? Status() : LinuxFileAccess::failed("fsync");
}
