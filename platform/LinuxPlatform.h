// The platform on Linux: POSIX files, the netatalk metadata attribute for
// the Mac file type, creator and dates, /proc and /sys for the volumes.
#pragma once

#include "platform/Platform.h"

// Implements the Platform interface with Linux system calls, partly on paths and partly on open
// handles. A folder walk starts with openFolder, and openSubfolder, listFolder and entryStatus
// then work through the descriptor in the handle it filled, so a path renamed meanwhile does not
// lead the walk elsewhere. A new file's owner, mode, dates and attributes are likewise set through
// its handle. Results go to the caller's out parameters, and failed calls are noted through
// LinuxFileAccess.
struct stat;

class LinuxPlatform : public Platform {
  public:
    // How a folder is opened without following a link: with openat2 and
    // RESOLVE_NO_SYMLINKS where the kernel has it (falling back to the
    // component walk otherwise), or always one component at a time with
    // O_DIRECTORY|O_NOFOLLOW.
    enum class FolderResolve { Openat2, ComponentByComponent };
    explicit LinuxPlatform(FolderResolve resolve = FolderResolve::Openat2) : m_resolve(resolve) {}

    bool allocateImage(MemoryBlock& block, size_t size) override;
    bool reserveImage(MemoryBlock& block, size_t size) override;
    bool viewOpenFile(const FileHandle& handle, MemoryBlock& block) override;
    bool viewFile(const std::string& path, MemoryBlock& block) override;
    // Swaps the bytes into buffer only on success, so a failed read leaves it as it was. A
    // 100-byte file cut to 60 while being read gives 60 bytes.
    bool readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    bool writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                      uint32_t permissions) override;
    bool fileExists(const std::string& path, bool* isDirectory) override;
    bool linkExists(const std::string& path) override;
    bool isSymbolicLink(const std::string& path) override;
    bool removeFile(const std::string& path) override;
    // Judges by the folder first: it must be writable and searchable for the effective user. The
    // file's owner matters only when the sticky bit does not already allow the removal.
    bool isDeletableFile(const std::string& path) override;
    bool fileAttributes(const std::string& path, FileAttributes& attributes) override;
    bool listDirectory(const std::string& path, bool followLink,
                       DirectoryListing& listing) override;

    bool openFileForReading(const std::string& path, bool followLink, FileHandle& handle) override;
    bool openFileSize(const FileHandle& handle, uint64_t& size) override;
    // All or nothing: 100 bytes asked for at offset 950 of a 1000-byte file is a failure, not a
    // short read.
    bool readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                    size_t length) override;

    bool syncFile(const FileHandle& handle) override;
    bool setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) override;
    bool setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) override;
    bool setPermissions(const FileHandle& handle, uint32_t permissions) override;
    // Writes the metadata attribute first, then the file's own times, and reads both back. False
    // can therefore come after the attribute has already changed. Call it after the last write to
    // the file, since a write moves the modification time again.
    bool setFileDates(const FileHandle& handle, int64_t creation, int64_t modification) override;
    bool readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) override;
    bool readFileDates(const std::string& path, int64_t& creation, int64_t& modification) override;

    FolderOpen openFolder(const std::string& path, FolderHandle& folder,
                          EntryStatus& status) override;
    // Takes a single name: an empty one, "..", or "a/b" gives Gone without any open. status
    // describes the very folder that was opened.
    FolderOpen openSubfolder(const FolderHandle& parent, const char* name, FolderHandle& folder,
                             EntryStatus& status) override;
    // Reads on from the descriptor's present position, so a handle already listed to its end
    // yields no more entries.
    bool listFolder(const FolderHandle& folder, DirectoryListing& listing) override;
    bool entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                     EntryStatus& status) override;
    bool openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                FolderHandle& folder) override;
    bool readLinkIn(const FolderHandle& folder, const std::string& name,
                    std::string& target) override;
    bool openFileIn(const FolderHandle& folder, const std::string& name, FileHandle& handle,
                    FileIdentity& identity) override;
    bool readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) override;
    bool openFileAttributes(const FileHandle& handle, FileAttributes& attributes) override;
    bool isDeletableFileIn(const FolderHandle& folder, const FileHandle& file) override;
    void removeStagedFilesIn(const FolderHandle& folder, const std::string& prefix,
                             size_t suffixLength) override;
    bool copyToNewFileIn(const FolderHandle& folder, const std::string& name,
                         const std::string& source, FileHandle& handle, bool& bNameTaken) override;
    // A user.* attribute that cannot be copied fails the call; other names are skipped, so an
    // unprivileged process can still succeed.
    bool copyExtendedAttributes(const FileHandle& from, const FileHandle& to) override;
    bool copyAccessControlList(const FileHandle& from, const FileHandle& to) override;
    bool isSameFileIn(const FolderHandle& folder, const std::string& name,
                      const FileIdentity& identity) override;
    bool renameIn(const FolderHandle& folder, const std::string& from,
                  const std::string& to) override;
    bool removeFileIn(const FolderHandle& folder, const std::string& name) override;
    bool syncFolder(const FolderHandle& folder) override;
    // bNameTaken tells an existing name from other failures. The process umask still applies: 0666
    // under umask 022 creates 0644.
    bool createNewFile(const std::string& path, const uint8_t* data, size_t length,
                       uint32_t permissions, bool& bNameTaken) override;
    // Joins the runs from offset 0: lengths 3, 0 and 5 make 8 bytes. If a write stops after 4, the
    // next starts at the second byte of the last run.
    bool createNewFileFromRuns(const std::string& path, const std::vector<ByteRun>& runs,
                               uint32_t permissions, bool& bNameTaken) override;
    bool randomBytes(uint8_t* data, size_t length) override;

    std::string applicationPath() override;
    std::string temporaryDirectory() override;

    std::vector<std::string> mountedLocalVolumePaths() override;
    bool volumeInfo(const std::string& path, bool& removable, bool& unmountable) override;

    int64_t currentTime() override;
    int32_t nextRandom() override;
    bool localDate(int year, int month, int day, int hour, int minute, int second,
                   int64_t& date) override;
    void sleepSeconds(double seconds) override;

  protected:
    bool closeFile(int descriptor) override;
    void closeFolder(int descriptor) override;

  private:
    // A view of the bytes of the open regular file `fd` (see viewOpenFile).
    bool viewDescriptor(int fd, MemoryBlock& block);
    // Reads the open regular file whose fstat is `st` into `buffer`.
    bool readOpened(int fd, const struct stat& st, std::vector<uint8_t>& buffer);

    // Fixed at construction. openSubfolder does not consult it, as O_NOFOLLOW is enough for one
    // component.
    FolderResolve m_resolve;
};
