// The services of the operating system that the program relies on. One
// implementation talks to Linux (LinuxPlatform); tests install their own.
// Nothing outside platform/ calls the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Platform {
public:
    virtual ~Platform() = default;

    // The platform in use: the Linux implementation unless a test installed
    // another one with setInstance.
    static Platform& instance();
    // Installs `platform` (not owned), or the Linux implementation again for
    // nullptr. Only for tests, before any worker runs.
    static void setInstance(Platform* platform);

    // Reads a whole regular file. On success `buffer` holds the file's bytes
    // followed by one zero byte (its size is the file's length + 1).
    virtual bool readFile(const std::string& path, std::vector<uint8_t>& buffer) = 0;

    // Creates a new file exclusively (never following or replacing anything
    // at the path; mode 0600) and writes all `length` bytes to it. On a
    // failure after the file was created, the partial file is removed.
    virtual bool writeNewFile(const std::string& path, const uint8_t* data, size_t length) = 0;

    // Whether something exists at the path, following a final symbolic link;
    // `isDirectory`, when given, tells whether it is a folder.
    virtual bool fileExists(const std::string& path, bool* isDirectory) = 0;

    // Removes a file (not a folder). True when it is gone.
    virtual bool removeFile(const std::string& path) = 0;
};
