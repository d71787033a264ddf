/*
 * Cleans, measures and shortens text for one terminal line, walking UTF-8 a character at a time
 * with TextCodec and taking widths from ICU's character properties. The cut is made on the cleaned
 * copy, so widths and byte offsets describe the text that is printed. No state is kept between
 * calls.
 */
#include "tools/revise/TerminalText.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <vector>

#include "platform/TextCodec.h"

namespace {

// Plain dots: U+2026 takes two columns on some terminals.
constexpr std::string_view kEllipsis = "...";

// One character of printable text: its bytes and its width.
struct Glyph {
    size_t offset;
    size_t length;
    size_t width;
};

size_t widthOf(UChar32 c) {
    const int category = u_charType(c);
    // U+200B to U+200F are format characters, not marks, so the category test alone would give
    // them a column.
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        (c >= 0x200B && c <= 0x200F)) {
        return 0;
    }
    const int eastAsian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

// Splits printable text into characters.
std::vector<Glyph> glyphsOf(std::string_view text) {
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < text.size();) {
        int32_t c = 0;
        const size_t length = TextCodec::nextCharacter(text, i, c);
        // An ill-formed sequence counts one column however many bytes it has, while printable()
        // writes a '?' for each byte. The width is therefore right only for text that went through
        // printable() first.
        glyphs.push_back(Glyph{i, length, c < 0 ? 1 : widthOf(c)});
        i += length;
    }
    return glyphs;
}

}  // namespace

std::string TerminalText::printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int32_t c = 0;
        const size_t length = TextCodec::nextCharacter(text, i, c);
        // Must come before the control test: a negative value is also below 0x20 and would leave
        // one '?' for the whole sequence.
        if (c < 0) {
            // One '?' for each byte of the ill-formed sequence.
            out.append(length, '?');
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += '?';
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

size_t TerminalText::columns(std::string_view text) {
    size_t total = 0;
    for (const Glyph& glyph : glyphsOf(text)) {
        total += glyph.width;
    }
    return total;
}

std::string TerminalText::fitted(std::string_view text, size_t limit, bool keepEnd) {
    const std::string clean = printable(text);
    const std::vector<Glyph> glyphs = glyphsOf(clean);
    size_t total = 0;
    for (const Glyph& glyph : glyphs) {
        total += glyph.width;
    }
    if (total <= limit) {
        return clean;
    }
    // The dots are added only if at least one column remains beside them: a limit of 4 leaves room
    // for 1, a limit of 3 cuts without dots.
    const bool bMark = limit > kEllipsis.size();
    size_t room = bMark ? limit - kEllipsis.size() : limit;
    if (keepEnd) {
        // Takes characters from the end while they fit. "/fonts/a.otf" has 12 columns; with a
        // limit of 10 the room is 7 and the result is "...s/a.otf". A wide character that meets a
        // room of 1 ends the walk, so the result can be a column short.
        size_t first = glyphs.size();
        while (first > 0 && glyphs[first - 1].width <= room) {
            room -= glyphs[first - 1].width;
            --first;
        }
        const size_t from = first < glyphs.size() ? glyphs[first].offset : clean.size();
        return (bMark ? std::string(kEllipsis) : std::string()) + clean.substr(from);
    }
    size_t end = 0;
    // A character of width 0 fits even when the room is used up, so combining marks stay with the
    // last letter kept.
    while (end < glyphs.size() && glyphs[end].width <= room) {
        room -= glyphs[end].width;
        ++end;
    }
    const size_t to = end < glyphs.size() ? glyphs[end].offset : clean.size();
    return clean.substr(0, to) + (bMark ? std::string(kEllipsis) : std::string());
}
