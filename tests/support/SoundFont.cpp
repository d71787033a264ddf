/*
 * Builds small OpenType images with CFF outlines byte by byte. makeSoundFont joins the tables:
 * makeCff repeats a one-byte charstring and hands the list to makeCffWithCharStrings, and the same
 * glyph count goes to makeMaxp, so the two tables agree. makeFont then lays out the directory and
 * the data, and tableAt finds a table again so that a test can add a field's offset to it.
 */
#include "tests/support/SoundFont.h"

#include <gtest/gtest.h>

using namespace testbytes;

namespace hardening {

Bytes makeCffWithCharStrings(const std::vector<Bytes>& charStrings, const std::string& fontName) {
    Bytes cff = {0x01, 0x00, 0x04, 0x01};  // header
    // Name INDEX: one name, offSize 1.
    put16(cff, 1);
    cff.push_back(0x01);
    cff.push_back(0x01);
    // INDEX offsets count from 1, so the end offset is the name's length plus one. It has to fit
    // this one byte, which allows names of up to 254 characters.
    cff.push_back(static_cast<uint8_t>(1 + fontName.size()));
    cff.insert(cff.end(), fontName.begin(), fontName.end());
    // Top DICT INDEX: one DICT of 6 bytes, the CharStrings offset.
    const size_t charStringsAt = cff.size() + 11 + 2 + 2;
    put16(cff, 1);
    cff.push_back(0x01);
    cff.push_back(0x01);
    cff.push_back(0x07);
    cff.push_back(0x1D);  // 32-bit operand
    put32(cff, static_cast<uint32_t>(charStringsAt));
    cff.push_back(0x11);  // CharStrings
    put16(cff, 0);        // String INDEX
    put16(cff, 0);        // Global Subr INDEX
    put16(cff, static_cast<uint16_t>(charStrings.size()));  // CharStrings INDEX
    if (!charStrings.empty()) {
        size_t total = 0;
        for (const Bytes& c : charStrings) {
            total += c.size();
        }
        // The last offset is total + 1: 65534 bytes of charstrings end at 65535 and still fit
        // 2-byte offsets, one byte more needs 4-byte ones.
        const bool wide = total + 1 > 0xFFFF;
        cff.push_back(wide ? 0x04 : 0x02);
        uint32_t offset = 1;
        auto putOffset = [&](uint32_t v) { wide ? put32(cff, v) : put16(cff, static_cast<uint16_t>(v)); };
        putOffset(offset);
        for (const Bytes& c : charStrings) {
            offset += static_cast<uint32_t>(c.size());
            putOffset(offset);
        }
        for (const Bytes& c : charStrings) {
            cff.insert(cff.end(), c.begin(), c.end());
        }
    }
    return cff;
}

Bytes makeCff(uint16_t glyphs, const std::string& fontName) {
    return makeCffWithCharStrings(std::vector<Bytes>(glyphs, Bytes{0x0E}), fontName);  // endchar
}

Bytes makeMaxp(uint16_t numGlyphs) {
    Bytes maxp;
    put32(maxp, 0x00005000);
    put16(maxp, numGlyphs);
    return maxp;
}

Bytes makeCmap() {
    Bytes cmap;
    put16(cmap, 0);       // version
    put16(cmap, 1);       // one encoding record
    put16(cmap, 3);       // Windows
    put16(cmap, 1);       // Unicode BMP
    put32(cmap, 12);      // subtable offset
    put16(cmap, 4);       // format 4
    put16(cmap, 24);      // length
    put16(cmap, 0);       // language
    put16(cmap, 2);       // segCountX2
    put16(cmap, 2);       // searchRange
    put16(cmap, 0);       // entrySelector
    put16(cmap, 0);       // rangeShift
    // Format 4 must end with a segment that reaches 0xFFFF. It is the only one here, and idDelta 1
    // takes 0xFFFF to glyph 0, the missing glyph.
    put16(cmap, 0xFFFF);  // endCode
    put16(cmap, 0);       // reservedPad
    put16(cmap, 0xFFFF);  // startCode
    put16(cmap, 1);       // idDelta
    put16(cmap, 0);       // idRangeOffset
    return cmap;
}

Bytes makeSoundFont(uint16_t glyphs, const std::string& cffName) {
    return makeFont({{"CFF ", makeCff(glyphs, cffName)},
                     {"cmap", makeCmap()},
                     {"head", makeHead()},
                     {"maxp", makeMaxp(glyphs)},
                     {"name", makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                                        {1, 0, 0, 13, text("SN-0042-TKWZ")}})}});
}

size_t tableAt(const Bytes& font, const char* tag) {
    uint32_t offset = 0;
    uint32_t length = 0;
    // This does not stop the caller: after a missing tag it goes on with offset 0.
    EXPECT_TRUE(findTable(font, tag, offset, length)) << tag;
    return offset;
}

}  // namespace hardening
