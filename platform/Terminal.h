// Whether the program's output streams lead to a terminal, and its width.
#pragma once

#include <cstddef>

class Terminal {
  public:
    enum class Stream { Output, Error };

    // True when the stream is a terminal (not a pipe or a file).
    static bool isTerminal(Stream stream);
    // The terminal's width in columns; `fallback` when it cannot be told.
    static size_t columns(Stream stream, size_t fallback);
};
