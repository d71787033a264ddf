/*
 * Checks and converts text through ICU. nextCharacter does the reading for isValidUtf8, and
 * stringWithUTF8String and nfkc go on only after that check, while utf8ToUtf16 leaves it to ICU's
 * conversion to refuse ill-formed input. Failures come back as an empty optional, except in nfkc,
 * which hands its input back.
 */
#include "platform/TextCodec.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>

size_t TextCodec::nextCharacter(std::string_view text, size_t offset, int32_t& codePoint) {
    // ICU indexes with int32_t: a sequence is at most four bytes, so a
    // window of the text from `offset` is enough, however long the text.
    const size_t window = text.size() - offset < 4 ? text.size() - offset : 4;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data() + offset);
    const auto length = static_cast<int32_t>(window);
    int32_t i = 0;
    UChar32 c = 0;
    // U8_NEXT moves i past what it read and makes c negative for ill-formed bytes; isValidUtf8
    // counts on both.
    U8_NEXT(s, i, length, c);
    codePoint = c;
    return static_cast<size_t>(i);
}

bool TextCodec::isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        int32_t c = 0;
        i += nextCharacter(bytes, i, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> TextCodec::utf8ToUtf16(std::string_view text) {
    // ICU counts in int32_t; this bound keeps the casts below in range.
    if (text.size() > static_cast<size_t>(INT32_MAX) / 2) {
        return std::nullopt;
    }
    if (text.empty()) {
        return std::u16string();
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // The first pass has no buffer and only measures, so the overflow status is the expected
    // outcome: the two bytes of "é" give needed = 1.
    u_strFromUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    std::u16string out(static_cast<size_t>(needed), u'\0');
    // ICU functions return at once when the status already holds a failure, so the overflow must
    // be cleared before the second pass.
    status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), needed, &needed, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> TextCodec::stringWithUTF8String(std::string_view bytes) {
    const size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
    }
    if (!isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

std::string TextCodec::nfkc(std::string_view text) {
    if (!isValidUtf8(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) {
        return std::string(text);
    }
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Already-normalized names are by far the most common: skip the copy.
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) {
        return std::string(text);
    }
    // A failed check above does not end the work: normalize starts with a fresh status.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}
