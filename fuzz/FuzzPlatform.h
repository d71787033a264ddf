// The platform of the fuzz targets: the Linux platform, except that the
// files a target puts here are read from memory. No input ever reaches the
// disk, and a target runs as fast as the engine does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"

class FuzzPlatform : public LinuxPlatform {
public:
    // The platform, installed as Platform::instance() on the first call.
    static FuzzPlatform& installed();

    // From now on readFile(path) gives these bytes.
    void putFile(const std::string& path, const uint8_t* data, size_t length);
    void putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        putFile(path, bytes.data(), bytes.size());
    }

    bool readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    // The files put here, read in parts from memory; other paths fail.
    bool openFileForReading(const std::string& path, bool followLink,
                            FileHandle& handle) override;
    bool openFileSize(FileHandle handle, uint64_t& size) override;
    bool readFileAt(FileHandle handle, uint64_t offset, uint8_t* data, size_t length) override;
    bool closeFile(FileHandle handle) override;
    // Nothing a target makes is written anywhere.
    bool writeNewFile(const std::string& path, const uint8_t* data, size_t length) override;

private:
    std::map<std::string, std::vector<uint8_t>> m_files;
    // Open in-memory files by handle: the path each one reads.
    std::map<FileHandle, std::string> m_open;
    FileHandle m_nextHandle = 1 << 24;
};
