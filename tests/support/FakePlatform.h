// A platform for tests: the real Linux platform underneath, with the places,
// volumes, clock and pauses set by the test, any operation made to fail on
// the paths a test names, and a hook run before every call.
//
// Every method of the platform is overridden here and first calls
// failing(op, path) (or before(op, path) where a call cannot fail), which
// counts the call and runs the hook: a new platform method gets an op and an
// override that does the same.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"

enum class PlatformOp {
    ReadFile,
    WriteNewFile,
    FileExists,
    LinkExists,
    IsSymbolicLink,
    RemoveFile,
    IsDeletableFile,
    FileAttributes,
    ListDirectory,
    OpenFileForReading,
    OpenFileSize,
    ReadFileAt,
    SyncFile,
    SetTypeCreator,
    SetOwner,
    SetPermissions,
    SetFileDates,
    CloseFile,
    VolumeInfo,
    LocalDate,
    AllocateBuffer,
    AllocateImage,
    ViewFile,
    ViewOpenFile,
    ReadTypeCreator,
    ReadFileDates,
    OpenFolder,
    OpenSubfolder,
    EntryStatus,
    CloseFolder,
    OpenFolderWithoutLinks,
    ReadLinkIn,
    OpenFileIn,
    ReadOpenFile,
    OpenFileAttributes,
    IsDeletableFileIn,
    RemoveStagedFilesIn,
    CopyToNewFileIn,
    CopyExtendedAttributes,
    CopyAccessControlList,
    IsSameFileIn,
    RenameIn,
    RemoveFileIn,
    SyncFolder,
    RandomBytes,
    ApplicationPath,
    TemporaryDirectory,
    RuntimeFolder,
    MountedLocalVolumePaths,
    CurrentTime,
    NextRandom,
    SleepSeconds,
};

class FakePlatform : public LinuxPlatform {
  public:
    struct Volume {
        std::string path;
        bool removable = false;
        bool unmountable = false;
        bool infoFails = false;  // volumeInfo fails (the flags above still apply)
    };

    // Makes `op` fail with `error` in errno for every path that contains
    // `pathPart` (every path when it is empty), returned as the cause of
    // the failure with the system call the Linux platform would name
    // (callOf). For the calls in a folder the path is the folder's path (as
    // it was opened) joined with the name; for the calls on an open file,
    // the path the file was opened or created at. createNewFile counts as
    // WriteNewFile.
    void fail(PlatformOp op, const std::string& pathPart = std::string(), int error = EIO);
    void clearFailures();
    // The system call named for an injected failure of `op`.
    static const char* callOf(PlatformOp op);

    // Runs `hook` before every call of the platform, with the call's op and
    // path (empty where it has none); nullptr removes it. A platform call
    // made by the hook itself does not run it again.
    using CallHook = std::function<void(PlatformOp op, const std::string& path)>;
    void beforeEachCall(CallHook hook);
    // How often `op` was asked for (failed calls included).
    int calls(PlatformOp op) const;
    // The paths listDirectory and readFile (or openFileForReading) were
    // asked for, in order.
    std::vector<std::string> listedPaths() const;
    std::vector<std::string> readPaths() const;
    // Listings come sorted by name (the real order is the file system's).
    void sortListings(bool sorted) { m_bSortListings = sorted; }
    // Listings, and folders opened by a walk, of paths that contain
    // `pathPart` report this device.
    void setDevice(const std::string& pathPart, uint64_t device);
    // Listings give every entry the type Unknown, as some file systems do.
    void hideEntryTypes(bool hidden) { m_bHideEntryTypes = hidden; }
    // The path a walk opened a folder at; empty for a handle not open.
    std::string folderPath(const FolderHandle& folder) const;

    // readFile and readOpenFile hand out the file with one byte flipped (its
    // first byte past `at`, wrapping to 0) for paths that contain `pathPart`.
    void corruptReads(const std::string& pathPart, size_t at = 0);

    void setApplicationPath(const std::string& path) { m_applicationPath = path; }
    void setTemporaryDirectory(const std::string& path) { m_temporaryDirectory = path; }
    // The runtime folder, where update runs lock; until a test sets one there
    // is none, and runs on this platform take no lock (they stay apart from
    // the machine's real runs and from other tests).
    void setRuntimeFolder(const std::string& path) { m_runtimeFolder = path; }
    void setVolumes(const std::vector<Volume>& volumes) { m_volumes = volumes; }
    // currentTime answers `seconds` from now on.
    void setTime(int64_t seconds) { m_time = seconds; }
    // nextRandom answers these values in turn, then goes on with the real rand().
    void setRandomValues(const std::vector<int32_t>& values);
    // The pauses asked for; none of them is slept.
    std::vector<double> sleeps() const;

    Status allocateBuffer(std::vector<uint8_t>& buffer, size_t size) override;
    Status readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    // The real mapping; a file whose reads are to be corrupted is read
    // into a copy instead, and corrupted as readFile's are.
    Status viewFile(const std::string& path, MemoryBlock& block) override;
    Status viewOpenFile(const FileHandle& handle, MemoryBlock& block) override;
    Status allocateImage(MemoryBlock& block, size_t size) override;
    Status reserveImage(MemoryBlock& block, size_t size) override;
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
    FolderOpen openFolder(const std::string& path, FolderHandle& folder,
                          EntryStatus& status) override;
    FolderOpen openSubfolder(const FolderHandle& parent, const char* name, FolderHandle& folder,
                             EntryStatus& status) override;
    Status listFolder(const FolderHandle& folder, DirectoryListing& listing) override;
    Status entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                       EntryStatus& status) override;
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

    Status openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                  FolderHandle& folder) override;
    // A folder given another device (setDevice) on the way below `base`
    // counts as another file system.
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
    std::string runtimeFolder() override;
    std::vector<std::string> mountedLocalVolumePaths() override;
    Status volumeInfo(const std::string& path, bool& removable, bool& unmountable) override;
    int64_t currentTime() override;
    int32_t nextRandom() override;
    Status localDate(int year, int month, int day, int hour, int minute, int second,
                     int64_t& date) override;
    void sleepSeconds(double seconds) override;

  protected:
    // The handles close through these: CloseFile and CloseFolder for the
    // test, with the path the file or folder was opened at.
    Status closeFile(int descriptor) override;
    void closeFolder(int descriptor) override;
    // Counts the call and runs the hook; then the injected failure (errno
    // set too) when the call is to fail, else success.
    Status failing(PlatformOp op, const std::string& path);
    // Counts the call and runs the hook, for calls that cannot fail.
    void before(PlatformOp op, const std::string& path = std::string());

  private:
    struct Failure {
        PlatformOp op;
        std::string pathPart;
        int error;
    };
    Status failingHandle(PlatformOp op, const FileHandle& handle);
    // A listing of `path` as the test asked for it: its device, sorted, types hidden.
    void adjustListing(const std::string& path, DirectoryListing& listing);
    // The opened folder, at `path`, as the test asked for it.
    FolderOpen openedFolder(FolderOpen result, const std::string& path, const FolderHandle& folder,
                            EntryStatus& status);
    // The path of an open file as the test knows it.
    std::string handlePath(int descriptor) const;
    std::string folderPath(int descriptor) const;
    std::string pathIn(const FolderHandle& folder, const std::string& name) const;
    void corrupt(const std::string& path, std::vector<uint8_t>& buffer);
    // Whether reads of the path are to be corrupted.
    bool corrupting(const std::string& path) const;

    mutable std::mutex m_mutex;
    std::vector<Failure> m_failures;
    std::map<PlatformOp, int> m_calls;
    std::vector<std::string> m_listedPaths;
    std::vector<std::string> m_readPaths;
    bool m_bSortListings = false;
    bool m_bHideEntryTypes = false;
    std::map<int, std::string> m_folderPaths;  // by descriptor
    std::vector<std::pair<std::string, uint64_t>> m_devices;
    std::map<int, std::string> m_handlePaths;  // by descriptor
    CallHook m_hook;
    std::optional<std::pair<std::string, size_t>> m_corrupt;
    std::optional<std::string> m_applicationPath;
    std::optional<std::string> m_temporaryDirectory;
    std::string m_runtimeFolder;
    std::optional<std::vector<Volume>> m_volumes;
    std::optional<int64_t> m_time;
    std::vector<int32_t> m_randomValues;
    size_t m_nextRandom = 0;
    std::vector<double> m_sleeps;
};

// Installs a platform for the lifetime of the object.
class ScopedPlatform {
  public:
    explicit ScopedPlatform(Platform& platform) { Platform::setInstance(&platform); }
    ~ScopedPlatform() { Platform::setInstance(nullptr); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};
