// Unicode services: strict UTF-8, UTF-16 and NFKC, through ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TextCodec {
public:
    // True when the bytes are well-formed UTF-8.
    static bool isValidUtf8(std::string_view bytes);
    // UTF-16 code units of UTF-8 text; nothing when the text is not valid UTF-8.
    static std::optional<std::u16string> utf8ToUtf16(std::string_view text);
    // Text decoded from zero-terminated UTF-8: the bytes up to the first zero
    // byte, or nothing when they are not valid UTF-8.
    static std::optional<std::string> stringWithUTF8String(std::string_view bytes);
    // Normalization Form KC of UTF-8 text; text that is not valid UTF-8 is
    // returned unchanged.
    static std::string nfkc(std::string_view text);
};
