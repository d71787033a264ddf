// Text made safe and short enough for one line of a terminal. Names on a
// volume can hold any bytes, escape sequences included: those must never
// reach the terminal as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TerminalText {
  public:
    // The text with every control character (C0, DEL, C1) and every byte
    // that is not part of well-formed UTF-8 shown as '?'.
    static std::string printable(std::string_view text);
    // How many terminal columns printable text takes: wide and full-width
    // characters two, combining marks none, others one.
    static size_t columns(std::string_view text);
    // Printable text cut to at most `limit` columns, with "..." where it
    // was cut: at its head when `keepEnd` (a path keeps its file name in
    // view), else at its end.
    static std::string fitted(std::string_view text, size_t limit, bool keepEnd);
};
