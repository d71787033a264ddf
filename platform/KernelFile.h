// Reading the small text files of /proc and /sys, which report a size of 0
// and are read until their end: without waiting (a file swapped for a pipe
// cannot block) and never more than a bound.
#pragma once

#include <cstddef>
#include <string>

class KernelFile {
  public:
    // Reads the file at `path` into `text`, at most `maxBytes` of it. False
    // when it cannot be opened or read, or is not a regular file.
    static bool read(const std::string& path, std::string& text, size_t maxBytes = 1 << 20);
};
