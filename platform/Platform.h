// The services of the operating system that the program relies on. One
// implementation talks to Linux (LinuxPlatform); tests install their own.
// Nothing outside platform/ calls the operating system directly.
//
// Every service is a virtual method of its own, so that a test platform can
// make any single one of them fail. A service that can fail returns a
// Status: success, or the cause of the failure (the errno of the system
// call that failed, or a refusal of the platform's own, marked as such).
// Nothing is kept on the side; the cause travels with the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"
#include "platform/FileHandle.h"
#include "platform/FolderHandle.h"
#include "platform/MemoryBlock.h"

// The kind of a folder entry as the folder listing reports it, without
// following a symbolic link. Unknown: the file system does not say; ask
// linkExists / isSymbolicLink / fileExists.
enum class EntryType : uint8_t { Unknown, Directory, Regular, Symlink, Other };

// The entries of one folder, without "." and "..", in listing order. The
// names are kept in one buffer so that a listing can be reused without
// allocating for every entry.
class DirectoryListing {
  public:
    struct Entry {
        uint32_t nameOffset;
        uint32_t nameLength;
        EntryType type;
    };

    void clear() {
        m_names.clear();
        m_entries.clear();
        m_device = 0;
    }
    // A failure, and nothing added, when the listing cannot hold one more name
    // (its names past 4 GiB, or no memory left).
    bool add(std::string_view name, EntryType type) {
        if (name.size() >= UINT32_MAX || m_names.size() > UINT32_MAX - 1 - name.size()) {
            return false;
        }
        const size_t offset = m_names.size();
        try {
            m_entries.push_back(
                Entry{static_cast<uint32_t>(offset), static_cast<uint32_t>(name.size()), type});
        } catch (const std::bad_alloc&) {
            return false;
        }
        try {
            m_names.append(name);
            m_names.push_back('\0');
        } catch (const std::bad_alloc&) {
            m_names.resize(offset);
            m_entries.pop_back();
            return false;
        }
        return true;
    }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    std::string_view name(size_t i) const {
        return std::string_view(m_names.data() + m_entries[i].nameOffset, m_entries[i].nameLength);
    }
    // The same name, zero-terminated, for a call that opens it.
    const char* cName(size_t i) const { return m_names.data() + m_entries[i].nameOffset; }
    EntryType type(size_t i) const { return m_entries[i].type; }

    // The device (st_dev) of the listed folder itself.
    uint64_t device() const { return m_device; }
    void setDevice(uint64_t device) { m_device = device; }

  private:
    std::string m_names;
    std::vector<Entry> m_entries;
    uint64_t m_device = 0;
};

// What a folder walk learns about an entry or an open folder: its kind and
// which file it is (device and inode).
struct EntryStatus {
    EntryType type = EntryType::Unknown;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t owner = 0;  // its owner's user id (of a link itself, when not followed)
};

// Owner, group and permission bits of a file.
struct FileAttributes {
    uint32_t permissions = 0;  // the mode's low 12 bits (rwx, setuid, setgid, sticky)
    uint32_t owner = 0;
    uint32_t group = 0;
};

class Platform {
  public:
    // An open file of the platform, owned (see FileHandle); kNoFile when
    // none.
    using FileHandle = ::FileHandle;
    static constexpr NoHandle kNoFile{};

    virtual ~Platform() = default;

    // The platform in use: the Linux implementation unless a test installed
    // another one with setInstance.
    static Platform& instance();
    // Installs `platform` (not owned), or the Linux implementation again for
    // nullptr. Only for tests, before any worker runs.
    static void setInstance(Platform* platform);

    // --- Memory --------------------------------------------------------------

    // Replaces `buffer` with `size` zero bytes. A failure when the memory cannot
    // be had. Small pages throughout: huge pages save page faults when the
    // machine is warm, but cost several times more on the first run after an
    // idle pause, the way the wizard revises each font once.
    virtual Status allocateBuffer(std::vector<uint8_t>& buffer, size_t size);

    // Replaces `block` with `size` writable zero bytes for a new font image:
    // fresh memory from the system, which comes zeroed, so that nothing
    // touches it before the image is laid out in it. A failure when the memory
    // cannot be had.
    virtual Status allocateImage(MemoryBlock& block, size_t size);
    // The same room, of which only the pages that are written are ever
    // taken: a new font most of whose bytes are written straight from the
    // files they come from, with only a few pieces built in place. The
    // platform's default is allocateImage.
    virtual Status reserveImage(MemoryBlock& block, size_t size);

    // Replaces `block` with a read-only view of the bytes of the regular
    // file open in `handle` (its size taken from the descriptor). The view
    // maps the file where no other user can change it under the mapping (it
    // belongs to root or to this process's user and no one else may write
    // it); otherwise it is a copy of the bytes in memory of the block's own.
    // A failure when it is not a regular file or cannot be read. The platform's
    // default copies it with readOpenFile.
    virtual Status viewOpenFile(const FileHandle& handle, MemoryBlock& block);
    // The same for the regular file at a path, opened as readFile opens it.
    // The platform's default copies it with readFile.
    virtual Status viewFile(const std::string& path, MemoryBlock& block);

    // --- Files ---------------------------------------------------------------

    // Reads a whole regular file. On success `buffer` holds exactly the
    // file's bytes (as many as its size said when it was opened, fewer when
    // it shrank meanwhile).
    virtual Status readFile(const std::string& path, std::vector<uint8_t>& buffer) = 0;

    // Creates a new file exclusively (never following or replacing anything
    // at the path) with the permission bits `permissions` less the process's
    // umask, and writes all `length` bytes to it. On a failure after the
    // file was created, the partial file is removed.
    virtual Status writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                                uint32_t permissions) = 0;

    // Whether something exists at the path, following a final symbolic link;
    // `isDirectory`, when given, tells whether it is a folder.
    virtual bool fileExists(const std::string& path, bool* isDirectory) = 0;

    // Whether something exists at the path itself, a symbolic link (even a
    // dangling one) included.
    virtual bool linkExists(const std::string& path) = 0;

    // Whether the path itself is a symbolic link.
    virtual bool isSymbolicLink(const std::string& path) = 0;

    // Removes a file (not a folder). Succeeds when it is gone.
    virtual Status removeFile(const std::string& path) = 0;

    // Succeeds when this process may remove the file at the path: its folder is
    // writable and searchable by the process and, when the folder has the
    // sticky bit, the process owns the file or the folder or is root. A path
    // where nothing exists yet counts by its folder alone.
    virtual Status isDeletableFile(const std::string& path) = 0;

    // Permission bits, owner and group of the file, following a final
    // symbolic link.
    virtual Status fileAttributes(const std::string& path, FileAttributes& attributes) = 0;

    // Lists a folder. `followLink`: whether a symbolic link at the path
    // itself is followed. A failure, and an empty listing, when the folder cannot
    // be listed.
    virtual Status listDirectory(const std::string& path, bool followLink,
                                 DirectoryListing& listing) = 0;

    // --- Reading a file in parts ---------------------------------------------

    // Opens a regular file for reading without ever blocking on it or
    // opening anything else (O_RDONLY|O_NONBLOCK|O_NOCTTY|O_CLOEXEC). With
    // `followLink` false a symbolic link at the path itself is refused
    // (O_NOFOLLOW). With it true a final link is followed only to a regular
    // file: the target is examined first and opened only when it is one, and
    // the descriptor must then be that same regular file, so that a FIFO or a
    // device is never opened. A failure, and `handle` kNoFile, otherwise.
    virtual Status openFileForReading(const std::string& path, bool followLink,
                                      FileHandle& handle) = 0;
    // The length of the open file, from its descriptor.
    virtual Status openFileSize(const FileHandle& handle, uint64_t& size) = 0;
    // Reads exactly `length` bytes at `offset` of the open file into `data`.
    // A failure when fewer are there or the read fails.
    virtual Status readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                              size_t length) = 0;

    // --- A new file written through its descriptor ---------------------------

    // The file is created by copyToNewFileIn (below), in an opened folder.

    // Flushes the file's data and metadata to the disk.
    virtual Status syncFile(const FileHandle& handle) = 0;
    // Sets the HFS file type and creator (four-character codes as unsigned
    // 32-bit numbers) in the file's metadata attribute and reads them back.
    virtual Status setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) = 0;
    // Gives the file an owner and a group; UINT32_MAX leaves that one as it is.
    virtual Status setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) = 0;
    // Sets the permission bits (low 12 bits of the mode).
    virtual Status setPermissions(const FileHandle& handle, uint32_t permissions) = 0;
    // Sets the creation and modification dates (seconds since 1970-01-01 UTC)
    // in the metadata attribute, read back to confirm, and the file's own
    // modification and access times to `modification`.
    virtual Status setFileDates(const FileHandle& handle, int64_t creation,
                                int64_t modification) = 0;
    // A file handle is closed by its destructor, or by FileHandle::close
    // where the close error matters.

    // The HFS file type and creator, and the creation and modification dates,
    // as the metadata attribute of the file at the path holds them. A file
    // that has no such attribute, or one without the entry asked for, or a
    // file system that cannot be asked (vfat, ramfs), gives a failure with
    // its cause, never zeros: ENODATA from getxattr for a file without the
    // attribute, the refusal EINVAL for an attribute without the entry.
    virtual Status readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) = 0;
    virtual Status readFileDates(const std::string& path, int64_t& creation,
                                 int64_t& modification) = 0;

    // --- Walking folders -----------------------------------------------------
    // A walk opens each folder relative to the open folder above it, so that
    // no step goes by a path that someone could change under it, and learns
    // what an entry is through that folder before anything opens it.

    // An open folder of a walk, owned (see FolderHandle); kNoFolder when
    // none.
    using FolderHandle = ::FolderHandle;
    static constexpr NoHandle kNoFolder{};

    // How opening a folder went. Gone: nothing is there any more, or not a
    // folder (a symbolic link put in its place); Refused: it is there but
    // cannot be opened (no permission, an error of the file system).
    enum class FolderOpen : uint8_t { Opened, Gone, Refused };

    // Opens the folder at `path`, the top of a walk, following a symbolic
    // link at the path itself. `status` tells which folder it is.
    virtual FolderOpen openFolder(const std::string& path, FolderHandle& folder,
                                  EntryStatus& status) = 0;
    // Opens the folder `name` (one component) inside `parent`, never
    // following a symbolic link, without blocking.
    virtual FolderOpen openSubfolder(const FolderHandle& parent, const char* name,
                                     FolderHandle& folder, EntryStatus& status) = 0;
    // Lists an open folder from its start. A failure, and an empty listing, when
    // it cannot be read to its end.
    virtual Status listFolder(const FolderHandle& folder, DirectoryListing& listing) = 0;
    // What the entry `name` of `parent` is, without opening it; `followLink`
    // follows a symbolic link at the entry. A failure when nothing is there.
    virtual Status entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                               EntryStatus& status) = 0;
    // A folder handle is closed by its destructor (or FolderHandle::close).
    // --- Folder-relative replacement -----------------------------------------
    //
    // An installed font is replaced inside one opened folder and on one opened
    // file, never by path: whoever may change the folder's entries cannot
    // redirect a step to another folder or another file.

    // A folder is held as a FolderHandle (see "Walking folders").

    // What a name refers to: the file's device and inode.
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // Opens the folder at `path` without following a symbolic link in any of
    // its components. A relative path starts at `base` (kNoFolder: the
    // working folder).
    virtual Status openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                          FolderHandle& folder) = 0;
    // The same, every folder on the way (the last one included) on the file
    // system of `base`: the search's way down a volume, which never enters
    // another file system mounted inside it (another one: EXDEV, marked as
    // ours).
    virtual Status openFolderWithinFileSystem(const FolderHandle& base, const std::string& path,
                                              FolderHandle& folder) = 0;
    // The target of the symbolic link `name` in the folder; a failure (EINVAL,
    // marked as ours) when the name is no symbolic link.
    virtual Status readLinkIn(const FolderHandle& folder, const std::string& name,
                              std::string& target) = 0;
    // Opens the regular file `name` in the folder for reading, never through
    // a symbolic link and never waiting: anything but a regular file (a pipe,
    // a device) is refused without being opened.
    virtual Status openFileIn(const FolderHandle& folder, const std::string& name,
                              FileHandle& handle, FileIdentity& identity) = 0;
    // Reads an open regular file whole, from its start, as readFile does:
    // exactly its bytes, no more than its size says.
    virtual Status readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) = 0;
    // Permission bits, owner and group of an open file.
    virtual Status openFileAttributes(const FileHandle& handle, FileAttributes& attributes) = 0;
    // Succeeds when this process may remove the open file `file` from the
    // folder, by the rule of isDeletableFile; else the cause (the failed
    // access test, or the sticky bit's refusal EPERM, marked as ours).
    virtual Status isDeletableFileIn(const FolderHandle& folder, const FileHandle& file) = 0;
    // Removes what a killed run left in the folder: regular files (no link,
    // no folder) whose name is `prefix` followed by exactly `suffixLength`
    // lowercase hexadecimal digits.
    virtual void removeStagedFilesIn(const FolderHandle& folder, const std::string& prefix,
                                     size_t suffixLength) = 0;
    // Creates `name` in the folder exclusively (O_CREAT|O_EXCL|O_NOFOLLOW,
    // mode 0600) and copies the regular file `source`, which must be this
    // process's own (a link is not followed), into it. On success the
    // new file stays open in `handle`; on failure nothing this call created is
    // left, and `bNameTaken` tells whether something existed at the name.
    virtual Status copyToNewFileIn(const FolderHandle& folder, const std::string& name,
                                   const std::string& source, FileHandle& handle,
                                   bool& bNameTaken) = 0;
    // Copies the extended attributes of one open file to another: all user.*
    // ones, and those of the other namespaces the process may set.
    virtual Status copyExtendedAttributes(const FileHandle& from, const FileHandle& to) = 0;
    // Copies the access control list of one open file to another.
    virtual Status copyAccessControlList(const FileHandle& from, const FileHandle& to) = 0;
    // Succeeds when `name` in the folder, itself (not a link's target), still
    // is the regular file `identity`; another file there is the refusal
    // ESTALE, marked as ours.
    virtual Status isSameFileIn(const FolderHandle& folder, const std::string& name,
                                const FileIdentity& identity) = 0;
    // Renames `from` to `to` inside the folder, replacing a file at `to`.
    virtual Status renameIn(const FolderHandle& folder, const std::string& from,
                            const std::string& to) = 0;
    // Removes `name` (not a folder) from the folder. Succeeds when it is gone.
    virtual Status removeFileIn(const FolderHandle& folder, const std::string& name) = 0;
    // Flushes the folder's entries to the disk.
    virtual Status syncFolder(const FolderHandle& folder) = 0;
    // Like writeNewFile; on failure `bNameTaken` tells whether something
    // existed at the path.
    virtual Status createNewFile(const std::string& path, const uint8_t* data, size_t length,
                                 uint32_t permissions, bool& bNameTaken) = 0;
    // One run of the bytes of a file to write.
    struct ByteRun {
        const uint8_t* data;
        size_t length;
    };
    // Like createNewFile, the file's bytes given as runs in file order and
    // written as they lie, never gathered first. The platform's default
    // gathers them into one buffer for createNewFile.
    virtual Status createNewFileFromRuns(const std::string& path, const std::vector<ByteRun>& runs,
                                         uint32_t permissions, bool& bNameTaken);
    // Bytes from the system's random source, which nobody can predict.
    virtual Status randomBytes(uint8_t* data, size_t length) = 0;

    // --- Places --------------------------------------------------------------

    // The full path of the running program; empty when it cannot be told.
    virtual std::string applicationPath() = 0;
    // The user's temporary folder.
    virtual std::string temporaryDirectory() = 0;
    // The process's effective user id: 0 when it runs as root.
    virtual uint32_t effectiveUserId();
    // The machine's folder for runtime state, where the lock of the update
    // runs lies (/run); empty when there is none to use.
    virtual std::string runtimeFolder();
    // How many processors this process may run on (its affinity, as
    // `taskset` sets it), at least 1.
    virtual unsigned usableProcessors();

    // --- Volumes -------------------------------------------------------------

    // Mount paths of the mounted local volumes, the startup volume "/" first.
    virtual std::vector<std::string> mountedLocalVolumePaths() = 0;
    // Whether the volume mounted at `path` is removable and whether it can be
    // unmounted. A failure when the volume cannot be examined (the outputs are
    // then false as well).
    virtual Status volumeInfo(const std::string& path, bool& removable, bool& unmountable) = 0;

    // --- Time ----------------------------------------------------------------

    // Seconds since 1970-01-01 UTC (the C library's time()).
    virtual int64_t currentTime() = 0;
    // The next value of the C library's rand(), never seeded by the program.
    virtual int32_t nextRandom() = 0;
    // A calendar time in the machine's local time zone as seconds since
    // 1970-01-01 UTC. A failure when it cannot be represented.
    virtual Status localDate(int year, int month, int day, int hour, int minute, int second,
                             int64_t& date) = 0;
    // Pauses the calling thread.
    virtual void sleepSeconds(double seconds) = 0;

  protected:
    friend class ::OwnedDescriptor;
    // Close a descriptor this platform handed out in a handle; only the
    // handles call them. closeFile: what the close reported.
    virtual Status closeFile(int descriptor) = 0;
    virtual void closeFolder(int descriptor) = 0;
};
