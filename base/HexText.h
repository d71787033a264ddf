// Lower-case hexadecimal text, as the program writes it (staged file names,
// digest lines) and accepts it back.
#pragma once

#include <string_view>

class HexText {
  public:
    // Whether `c` is one of 0-9 and a-f.
    static bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
    // Whether every character of `text` is (true for an empty text).
    static bool isLowerHex(std::string_view text);
};
