#include "tests/support/FakePlatform.h"

#include <algorithm>
#include <cerrno>

void FakePlatform::fail(PlatformOp op, const std::string& pathPart, int error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.push_back(Failure{op, pathPart, error});
}

void FakePlatform::clearFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
    m_corrupt.reset();
}

int FakePlatform::calls(PlatformOp op) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

std::vector<std::string> FakePlatform::listedPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listedPaths;
}

std::vector<std::string> FakePlatform::readPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readPaths;
}

void FakePlatform::setDevice(const std::string& pathPart, uint64_t device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.emplace_back(pathPart, device);
}

void FakePlatform::corruptReads(const std::string& pathPart, size_t at) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corrupt = std::make_pair(pathPart, at);
}

void FakePlatform::setRandomValues(const std::vector<int32_t>& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_randomValues = values;
    m_nextRandom = 0;
}

std::vector<double> FakePlatform::sleeps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

bool FakePlatform::failing(PlatformOp op, const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_calls[op];
    for (const Failure& failure : m_failures) {
        if (failure.op == op && path.find(failure.pathPart) != std::string::npos) {
            errno = failure.error;
            return true;
        }
    }
    return false;
}

bool FakePlatform::failingHandle(PlatformOp op, FileHandle handle) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_handlePaths.find(handle);
        if (it != m_handlePaths.end()) {
            path = it->second;
        }
    }
    return failing(op, path);
}

bool FakePlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readPaths.push_back(path);
    }
    if (failing(PlatformOp::ReadFile, path)) {
        return false;
    }
    if (!LinuxPlatform::readFile(path, buffer)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_corrupt && path.find(m_corrupt->first) != std::string::npos && buffer.size() > 1) {
        buffer[m_corrupt->second % Platform::readFileLength(buffer)] ^= 0xFF;
    }
    return true;
}

bool FakePlatform::writeNewFile(const std::string& path, const uint8_t* data, size_t length) {
    return !failing(PlatformOp::WriteNewFile, path) &&
           LinuxPlatform::writeNewFile(path, data, length);
}

bool FakePlatform::fileExists(const std::string& path, bool* isDirectory) {
    return !failing(PlatformOp::FileExists, path) && LinuxPlatform::fileExists(path, isDirectory);
}

bool FakePlatform::linkExists(const std::string& path) {
    return !failing(PlatformOp::LinkExists, path) && LinuxPlatform::linkExists(path);
}

bool FakePlatform::isSymbolicLink(const std::string& path) {
    return !failing(PlatformOp::IsSymbolicLink, path) && LinuxPlatform::isSymbolicLink(path);
}

bool FakePlatform::removeFile(const std::string& path) {
    return !failing(PlatformOp::RemoveFile, path) && LinuxPlatform::removeFile(path);
}

bool FakePlatform::isDeletableFile(const std::string& path) {
    return !failing(PlatformOp::IsDeletableFile, path) && LinuxPlatform::isDeletableFile(path);
}

bool FakePlatform::fileAttributes(const std::string& path, FileAttributes& attributes) {
    return !failing(PlatformOp::FileAttributes, path) &&
           LinuxPlatform::fileAttributes(path, attributes);
}

bool FakePlatform::listDirectory(const std::string& path, bool followLink,
                                 DirectoryListing& listing) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listedPaths.push_back(path);
    }
    if (failing(PlatformOp::ListDirectory, path)) {
        listing.clear();
        return false;
    }
    if (!LinuxPlatform::listDirectory(path, followLink, listing)) {
        return false;
    }
    adjustListing(path, listing);
    return true;
}

void FakePlatform::adjustListing(const std::string& path, DirectoryListing& listing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t device = listing.device();
    for (const auto& [pathPart, fakeDevice] : m_devices) {
        if (path.find(pathPart) != std::string::npos) {
            device = fakeDevice;
        }
    }
    std::vector<std::pair<std::string, EntryType>> entries;
    for (size_t i = 0; i < listing.size(); ++i) {
        entries.emplace_back(std::string(listing.name(i)),
                             m_bHideEntryTypes ? EntryType::Unknown : listing.type(i));
    }
    if (m_bSortListings) {
        std::sort(entries.begin(), entries.end());
    }
    listing.clear();
    listing.setDevice(device);
    for (const auto& [name, type] : entries) {
        listing.add(name, type);
    }
}

std::string FakePlatform::folderPath(FolderHandle folder) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_folderPaths.find(folder);
    return it == m_folderPaths.end() ? std::string() : it->second;
}

Platform::FolderOpen FakePlatform::openedFolder(FolderOpen result, const std::string& path,
                                                FolderHandle folder, EntryStatus& status) {
    if (result != FolderOpen::Opened) {
        return result;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folderPaths[folder] = path;
    for (const auto& [pathPart, device] : m_devices) {
        if (path.find(pathPart) != std::string::npos) {
            status.device = device;
        }
    }
    return result;
}

Platform::FolderOpen FakePlatform::openFolder(const std::string& path, FolderHandle& folder,
                                              EntryStatus& status) {
    const FolderOpen result = LinuxPlatform::openFolder(path, folder, status);
    return openedFolder(result, path, folder, status);
}

Platform::FolderOpen FakePlatform::openSubfolder(FolderHandle parent, const char* name,
                                                 FolderHandle& folder, EntryStatus& status) {
    std::string path = folderPath(parent);
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    const FolderOpen result = LinuxPlatform::openSubfolder(parent, name, folder, status);
    return openedFolder(result, path, folder, status);
}

bool FakePlatform::listFolder(FolderHandle folder, DirectoryListing& listing) {
    const std::string path = folderPath(folder);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listedPaths.push_back(path);
    }
    if (failing(PlatformOp::ListDirectory, path)) {
        listing.clear();
        return false;
    }
    if (!LinuxPlatform::listFolder(folder, listing)) {
        return false;
    }
    adjustListing(path, listing);
    return true;
}

void FakePlatform::closeFolder(FolderHandle folder) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folderPaths.erase(folder);
    }
    LinuxPlatform::closeFolder(folder);
}

bool FakePlatform::copyToNewFile(const std::string& source, const std::string& destination,
                                 FileHandle& handle) {
    handle = kNoFile;
    if (failing(PlatformOp::CopyToNewFile, destination)) {
        return false;
    }
    if (!LinuxPlatform::copyToNewFile(source, destination, handle)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlePaths[handle] = destination;
    return true;
}

bool FakePlatform::syncFile(FileHandle handle) {
    return !failingHandle(PlatformOp::SyncFile, handle) && LinuxPlatform::syncFile(handle);
}

bool FakePlatform::setTypeCreator(FileHandle handle, uint32_t type, uint32_t creator) {
    return !failingHandle(PlatformOp::SetTypeCreator, handle) &&
           LinuxPlatform::setTypeCreator(handle, type, creator);
}

bool FakePlatform::setOwner(FileHandle handle, uint32_t owner, uint32_t group) {
    return !failingHandle(PlatformOp::SetOwner, handle) &&
           LinuxPlatform::setOwner(handle, owner, group);
}

bool FakePlatform::setPermissions(FileHandle handle, uint32_t permissions) {
    return !failingHandle(PlatformOp::SetPermissions, handle) &&
           LinuxPlatform::setPermissions(handle, permissions);
}

bool FakePlatform::setFileDates(FileHandle handle, int64_t creation, int64_t modification) {
    return !failingHandle(PlatformOp::SetFileDates, handle) &&
           LinuxPlatform::setFileDates(handle, creation, modification);
}

bool FakePlatform::openFileForReading(const std::string& path, bool followLink,
                                      FileHandle& handle) {
    handle = kNoFile;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readPaths.push_back(path);
    }
    if (failing(PlatformOp::OpenFileForReading, path) ||
        !LinuxPlatform::openFileForReading(path, followLink, handle)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlePaths[handle] = path;
    return true;
}

bool FakePlatform::openFileSize(FileHandle handle, uint64_t& size) {
    return !failingHandle(PlatformOp::OpenFileSize, handle) &&
           LinuxPlatform::openFileSize(handle, size);
}

bool FakePlatform::readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) {
    return !failingHandle(PlatformOp::ReadFileAt, handle) &&
           LinuxPlatform::readFileAt(handle, offset, data, length);
}

bool FakePlatform::closeFile(FileHandle handle) {
    const bool fails = failingHandle(PlatformOp::CloseFile, handle);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handlePaths.erase(handle);
    }
    // The descriptor is closed either way, like close() itself does.
    const bool closed = LinuxPlatform::closeFile(handle);
    return !fails && closed;
}

bool FakePlatform::renameFile(const std::string& from, const std::string& to) {
    return !failing(PlatformOp::RenameFile, to) && LinuxPlatform::renameFile(from, to);
}

bool FakePlatform::syncDirectory(const std::string& path) {
    return !failing(PlatformOp::SyncDirectory, path) && LinuxPlatform::syncDirectory(path);
}

std::string FakePlatform::applicationPath() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applicationPath ? *m_applicationPath : LinuxPlatform::applicationPath();
}

std::string FakePlatform::temporaryDirectory() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_temporaryDirectory ? *m_temporaryDirectory : LinuxPlatform::temporaryDirectory();
}

std::vector<std::string> FakePlatform::mountedLocalVolumePaths() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_volumes) {
        return LinuxPlatform::mountedLocalVolumePaths();
    }
    std::vector<std::string> paths;
    for (const Volume& volume : *m_volumes) {
        paths.push_back(volume.path);
    }
    return paths;
}

bool FakePlatform::volumeInfo(const std::string& path, bool& removable, bool& unmountable) {
    if (failing(PlatformOp::VolumeInfo, path)) {
        removable = false;
        unmountable = false;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_volumes) {
        return LinuxPlatform::volumeInfo(path, removable, unmountable);
    }
    for (const Volume& volume : *m_volumes) {
        if (volume.path == path) {
            removable = volume.removable;
            unmountable = volume.unmountable;
            return !volume.infoFails;
        }
    }
    removable = false;
    unmountable = false;
    return false;
}

int64_t FakePlatform::currentTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_time ? *m_time : LinuxPlatform::currentTime();
}

int32_t FakePlatform::nextRandom() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nextRandom < m_randomValues.size()) {
        return m_randomValues[m_nextRandom++];
    }
    return LinuxPlatform::nextRandom();
}

bool FakePlatform::localDate(int year, int month, int day, int hour, int minute, int second,
                             int64_t& date) {
    return !failing(PlatformOp::LocalDate, std::string()) &&
           LinuxPlatform::localDate(year, month, day, hour, minute, second, date);
}

void FakePlatform::sleepSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(seconds);
}
