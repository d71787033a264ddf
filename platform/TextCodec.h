// Unicode services: strict UTF-8, UTF-16 and NFKC, through ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TextCodec {
public:
    // The UTF-8 sequence at `offset` (below the text's length): its length
    // in bytes, at least 1, and its code point in `codePoint`, or -1 when
    // the bytes there are not well-formed UTF-8 (then the length covers
    // the ill-formed bytes that go together, as ICU reads them). Every
    // check of UTF-8 in the program reads through this one.
    static size_t nextCharacter(std::string_view text, size_t offset, int32_t& codePoint);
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
