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

    Status allocateImage(MemoryBlock& block, size_t size) override;
    Status reserveImage(MemoryBlock& block, size_t size) override;
    Status viewOpenFile(const FileHandle& handle, MemoryBlock& block) override;
    Status viewFile(const std::string& path, MemoryBlock& block) override;
    Status readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    Status writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                        uint32_t permissions) override;
    bool fileExists(const std::string& path, bool* isDirectory) override;
    bool linkExists(const std::string& path) override;
    bool isSymbolicLink(const std::string& path) override;
    Status removeFile(const std::string& path) override;
    Status isDeletableFile(const std::string& path) override;
    Status fileAttributes(const std::string& path, FileAttributes& attributes) override;
    Status listDirectory(const std::string& path, bool followLink,
                         DirectoryListing& listing) override;

    Status openFileForReading(const std::string& path, bool followLink,
                              FileHandle& handle) override;
    Status openFileSize(const FileHandle& handle, uint64_t& size) override;
    Status readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                      size_t length) override;

    Status syncFile(const FileHandle& handle) override;
    Status setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) override;
    Status setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) override;
    Status setPermissions(const FileHandle& handle, uint32_t permissions) override;
    Status setFileDates(const FileHandle& handle, int64_t creation, int64_t modification) override;
    Status readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) override;
    Status readFileDates(const std::string& path, int64_t& creation,
                         int64_t& modification) override;

    FolderOpen openFolder(const std::string& path, FolderHandle& folder,
                          EntryStatus& status) override;
    FolderOpen openSubfolder(const FolderHandle& parent, const char* name, FolderHandle& folder,
                             EntryStatus& status) override;
    Status listFolder(const FolderHandle& folder, DirectoryListing& listing) override;
    Status entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                       EntryStatus& status) override;
    Status openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                  FolderHandle& folder) override;
    Status openFolderWithinFileSystem(const FolderHandle& base, const std::string& path,
                                      FolderHandle& folder) override;
    Status readLinkIn(const FolderHandle& folder, const std::string& name,
                      std::string& target) override;
    Status openFileIn(const FolderHandle& folder, const std::string& name, FileHandle& handle,
                      FileIdentity& identity) override;
    Status readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) override;
    Status openFileAttributes(const FileHandle& handle, FileAttributes& attributes) override;
    Status isDeletableFileIn(const FolderHandle& folder, const FileHandle& file) override;
    void removeStagedFilesIn(const FolderHandle& folder, const std::string& prefix,
                             size_t suffixLength) override;
    Status copyToNewFileIn(const FolderHandle& folder, const std::string& name,
                           const std::string& source, FileHandle& handle,
                           bool& bNameTaken) override;
    Status copyExtendedAttributes(const FileHandle& from, const FileHandle& to) override;
    Status copyAccessControlList(const FileHandle& from, const FileHandle& to) override;
    Status isSameFileIn(const FolderHandle& folder, const std::string& name,
                        const FileIdentity& identity) override;
    Status renameIn(const FolderHandle& folder, const std::string& from,
                    const std::string& to) override;
    Status removeFileIn(const FolderHandle& folder, const std::string& name) override;
    Status syncFolder(const FolderHandle& folder) override;
    Status createNewFile(const std::string& path, const uint8_t* data, size_t length,
                         uint32_t permissions, bool& bNameTaken) override;
    Status createNewFileFromRuns(const std::string& path, const std::vector<ByteRun>& runs,
                                 uint32_t permissions, bool& bNameTaken) override;
    Status randomBytes(uint8_t* data, size_t length) override;

    std::string applicationPath() override;
    std::string temporaryDirectory() override;

    std::vector<std::string> mountedLocalVolumePaths() override;
    Status volumeInfo(const std::string& path, bool& removable, bool& unmountable) override;

    int64_t currentTime() override;
    int32_t nextRandom() override;
    Status localDate(int year, int month, int day, int hour, int minute, int second,
                     int64_t& date) override;
    void sleepSeconds(double seconds) override;

  protected:
    Status closeFile(int descriptor) override;
    void closeFolder(int descriptor) override;

  private:
    // A view of the bytes of the open regular file `fd` (see viewOpenFile).
    Status viewDescriptor(int fd, MemoryBlock& block);
    // Reads the open regular file whose fstat is `st` into `buffer`.
    Status readOpened(int fd, const struct stat& st, std::vector<uint8_t>& buffer);

    // Fixed at construction. openSubfolder does not consult it, as O_NOFOLLOW is enough for one
    // component.
    FolderResolve m_resolve;
};
