#include "fuzz/FuzzPlatform.h"

#include <algorithm>
#include <cstddef>

#include "base/PathTool.h"

FuzzPlatform& FuzzPlatform::installed() {
    static FuzzPlatform platform;
    static const bool bInstalled = [] {
        Platform::setInstance(&platform);
        return true;
    }();
    (void)bInstalled;
    return platform;
}

void FuzzPlatform::putFile(const std::string& path, const uint8_t* data, size_t length) {
    std::vector<uint8_t>& file = m_files[path];
    file.assign(data, data + length);
}

const std::vector<uint8_t>* FuzzPlatform::file(const std::string& path) const {
    const auto found = m_files.find(path);
    return found != m_files.end() ? &found->second : nullptr;
}

bool FuzzPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    const std::vector<uint8_t>* bytes = file(path);
    if (bytes == nullptr) {
        return false;
    }
    // As the real platform reads: the bytes and one zero byte after them.
    buffer.assign(bytes->begin(), bytes->end());
    buffer.push_back(0);
    return true;
}

bool FuzzPlatform::writeNewFile(const std::string&, const uint8_t*, size_t, uint32_t) {
    return false;
}

bool FuzzPlatform::createNewFile(const std::string&, const uint8_t*, size_t, uint32_t,
                                 bool& bNameTaken) {
    bNameTaken = false;
    return false;
}

bool FuzzPlatform::openFileForReading(const std::string& path, bool, FileHandle& handle) {
    handle = kNoFile;
    if (file(path) == nullptr) {
        return false;
    }
    handle = m_nextHandle++;
    m_open[handle] = path;
    return true;
}

bool FuzzPlatform::openFileSize(FileHandle handle, uint64_t& size) {
    const auto open = m_open.find(handle);
    const std::vector<uint8_t>* bytes = open != m_open.end() ? file(open->second) : nullptr;
    if (bytes == nullptr) {
        return false;
    }
    size = bytes->size();
    return true;
}

bool FuzzPlatform::readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) {
    const auto open = m_open.find(handle);
    const std::vector<uint8_t>* bytes = open != m_open.end() ? file(open->second) : nullptr;
    if (bytes == nullptr || offset > bytes->size() || length > bytes->size() - offset) {
        return false;
    }
    std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(offset), length, data);
    return true;
}

bool FuzzPlatform::closeFile(FileHandle handle) {
    if (m_open.erase(handle) == 1) {
        return true;
    }
    return LinuxPlatform::closeFile(handle);
}

bool FuzzPlatform::openFolderWithoutLinks(FolderHandle base, const std::string& path,
                                          FolderHandle& folder) {
    folder = kNoFolder;
    if (base != kNoFolder || path.empty() || path[0] != '/') {
        return false;
    }
    folder = m_nextHandle++;
    m_open[folder] = path;
    return true;
}

void FuzzPlatform::closeFolder(FolderHandle folder) {
    if (m_open.erase(folder) == 0) {
        LinuxPlatform::closeFolder(folder);
    }
}

bool FuzzPlatform::readLinkIn(FolderHandle, const std::string&, std::string&) {
    return false;
}

bool FuzzPlatform::openFileIn(FolderHandle folder, const std::string& name, FileHandle& handle,
                              FileIdentity& identity) {
    handle = kNoFile;
    const auto found = m_open.find(folder);
    if (found == m_open.end()) {
        return false;
    }
    const std::string path = PathTool::appendingPathComponent(found->second, name);
    if (file(path) == nullptr) {
        return false;
    }
    handle = m_nextHandle++;
    m_open[handle] = path;
    identity = FileIdentity{1, static_cast<uint64_t>(handle)};
    return true;
}

bool FuzzPlatform::readOpenFile(FileHandle handle, std::vector<uint8_t>& buffer) {
    const auto found = m_open.find(handle);
    return found != m_open.end() && readFile(found->second, buffer);
}

bool FuzzPlatform::openFileAttributes(FileHandle handle, FileAttributes& attributes) {
    if (m_open.count(handle) == 0) {
        return false;
    }
    attributes = FileAttributes{0644, 0, 0};
    return true;
}

bool FuzzPlatform::linkExists(const std::string& path) {
    return m_files.count(path) != 0 || LinuxPlatform::linkExists(path);
}
