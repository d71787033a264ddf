#pragma once

#include "platform/Platform.h"

class LinuxPlatform : public Platform {
public:
    bool readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    bool writeNewFile(const std::string& path, const uint8_t* data, size_t length) override;
    bool fileExists(const std::string& path, bool* isDirectory) override;
    bool removeFile(const std::string& path) override;
};
