#include "fuzz/FuzzPlatform.h"

#include <algorithm>
#include <cstddef>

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

bool FuzzPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    const auto found = m_files.find(path);
    if (found == m_files.end()) {
        return false;
    }
    // As the real platform reads: the bytes and one zero byte after them.
    buffer.assign(found->second.begin(), found->second.end());
    buffer.push_back(0);
    return true;
}

bool FuzzPlatform::writeNewFile(const std::string&, const uint8_t*, size_t) {
    return false;
}

bool FuzzPlatform::openFileForReading(const std::string& path, bool, FileHandle& handle) {
    handle = kNoFile;
    if (m_files.find(path) == m_files.end()) {
        return false;
    }
    handle = m_nextHandle++;
    m_open[handle] = path;
    return true;
}

bool FuzzPlatform::openFileSize(FileHandle handle, uint64_t& size) {
    const auto open = m_open.find(handle);
    if (open == m_open.end()) {
        return false;
    }
    size = m_files[open->second].size();
    return true;
}

bool FuzzPlatform::readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) {
    const auto open = m_open.find(handle);
    if (open == m_open.end()) {
        return false;
    }
    const std::vector<uint8_t>& file = m_files[open->second];
    if (offset > file.size() || length > file.size() - offset) {
        return false;
    }
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), length, data);
    return true;
}

bool FuzzPlatform::closeFile(FileHandle handle) {
    if (m_open.erase(handle) == 1) {
        return true;
    }
    return LinuxPlatform::closeFile(handle);
}
