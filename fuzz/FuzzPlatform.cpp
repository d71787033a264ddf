#include "fuzz/FuzzPlatform.h"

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
