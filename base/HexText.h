// Lower-case hexadecimal text, as the program writes it (staged file names,
// digest lines) and accepts it back; and bytes shown as text, with those
// that cannot be shown as they are written as "\xHH".
#pragma once

#include <string>
#include <string_view>

class HexText {
  public:
    // Whether `c` is one of 0-9 and a-f.
    static bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
    // Whether every character of `text` is (true for an empty text).
    static bool isLowerHex(std::string_view text);

    // `bytes` as it may be shown on a terminal or in a log: printable ASCII
    // as it is, every other byte, and each byte of `escaped`, as "\xHH"
    // (upper-case digits).
    static std::string printable(std::string_view bytes, std::string_view escaped = {});
};
