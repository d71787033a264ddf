/*
 * Stops at the first character outside 0-9 and a-f.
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
