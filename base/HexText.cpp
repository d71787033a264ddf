/*
 * Tests and escapes text byte by byte, with plain range comparisons that do not depend on the
 * locale.
 */
#include "base/HexText.h"

bool HexText::isLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!isLowerHexDigit(c)) {
            return false;
        }
    }
    return true;
}

std::string HexText::printable(std::string_view bytes, std::string_view escaped) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up: 0xE3 gives the
        // digits E and 3.
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F && escaped.find(byte) == std::string_view::npos) {
            text += byte;
        } else {
            text += '\\';
            text += 'x';
            text += kDigits[c >> 4];
            text += kDigits[c & 15];
        }
    }
    return text;
}
