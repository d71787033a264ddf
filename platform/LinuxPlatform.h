// The platform on Linux: POSIX files, the netatalk metadata attribute for
// the Mac file type, creator and dates, /proc and /sys for the volumes.
#pragma once

#include "platform/Platform.h"

class LinuxPlatform : public Platform {
  public:
    bool allocateBuffer(std::vector<uint8_t>& buffer, size_t size) override;
    bool readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    bool writeNewFile(const std::string& path, const uint8_t* data, size_t length) override;
    bool fileExists(const std::string& path, bool* isDirectory) override;
    bool linkExists(const std::string& path) override;
    bool isSymbolicLink(const std::string& path) override;
    bool removeFile(const std::string& path) override;
    bool isDeletableFile(const std::string& path) override;
    bool fileAttributes(const std::string& path, FileAttributes& attributes) override;
    bool listDirectory(const std::string& path, bool followLink,
                       DirectoryListing& listing) override;

    bool openFileForReading(const std::string& path, bool followLink,
                            FileHandle& handle) override;
    bool openFileSize(FileHandle handle, uint64_t& size) override;
    bool readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) override;

    bool copyToNewFile(const std::string& source, const std::string& destination,
                       FileHandle& handle) override;
    bool syncFile(FileHandle handle) override;
    bool setTypeCreator(FileHandle handle, uint32_t type, uint32_t creator) override;
    bool setOwner(FileHandle handle, uint32_t owner, uint32_t group) override;
    bool setPermissions(FileHandle handle, uint32_t permissions) override;
    bool setFileDates(FileHandle handle, int64_t creation, int64_t modification) override;
    bool closeFile(FileHandle handle) override;
    bool renameFile(const std::string& from, const std::string& to) override;
    bool syncDirectory(const std::string& path) override;
    bool readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) override;
    bool readFileDates(const std::string& path, int64_t& creation, int64_t& modification) override;

    FolderOpen openFolder(const std::string& path, FolderHandle& folder,
                          EntryStatus& status) override;
    FolderOpen openSubfolder(FolderHandle parent, const char* name, FolderHandle& folder,
                             EntryStatus& status) override;
    bool listFolder(FolderHandle folder, DirectoryListing& listing) override;
    bool entryStatus(FolderHandle parent, const char* name, bool followLink,
                     EntryStatus& status) override;
    void closeFolder(FolderHandle folder) override;

    std::string applicationPath() override;
    std::string temporaryDirectory() override;

    std::vector<std::string> mountedLocalVolumePaths() override;
    bool volumeInfo(const std::string& path, bool& removable, bool& unmountable) override;

    int64_t currentTime() override;
    int32_t nextRandom() override;
    bool localDate(int year, int month, int day, int hour, int minute, int second,
                   int64_t& date) override;
    void sleepSeconds(double seconds) override;
};
