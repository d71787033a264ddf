// The smallest font image that passes every rule of FontImageCheck, made
// from bytes, with the positions of the fields the tests damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/OpenTypeTypes.h"
#include "tests/support/TestBytes.h"

namespace hardening {

// A CFF table of `glyphs` glyphs, each one endchar: header, a Name INDEX of
// one name, a Top DICT INDEX whose one DICT holds only the CharStrings
// offset, empty String and Global Subr INDEXes, then the CharStrings INDEX.
testbytes::Bytes makeCff(uint16_t glyphs, const std::string& fontName = "A");

// A CFF table like makeCff's whose glyphs are the given charstrings (not
// parsed by the check, so any bytes do).
testbytes::Bytes makeCffWithCharStrings(const std::vector<testbytes::Bytes>& charStrings,
                                        const std::string& fontName = "A");

// Offsets inside the table makeCff builds with a one-letter name.
namespace cffat {
inline constexpr size_t kHdrSize = 2;
inline constexpr size_t kOffSize = 3;
inline constexpr size_t kNameIndex = 4;
inline constexpr size_t kTopDictIndex = 10;
inline constexpr size_t kTopDict = 15;  // 1D xx xx xx xx 11
inline constexpr size_t kStringIndex = 21;
inline constexpr size_t kGlobalSubrIndex = 23;
inline constexpr size_t kCharStringsIndex = 25;
}  // namespace cffat

// A maxp table of version 0.5 (6 bytes).
testbytes::Bytes makeMaxp(uint16_t numGlyphs);

// A cmap table with one format 4 subtable that maps nothing.
testbytes::Bytes makeCmap();

// CFF, cmap, head, maxp and name, in that directory order, for `glyphs`
// glyphs; `cffName` is the CFF table's one name.
testbytes::Bytes makeSoundFont(uint16_t glyphs = 3, const std::string& cffName = "A");

// Offset of directory entry `i`.
constexpr size_t entryAt(size_t i) {
    return kSfntHeaderSize + kTableDirectoryEntrySize * i;
}

// Offset of the table `tag` inside `font`; the test fails when it is missing.
size_t tableAt(const testbytes::Bytes& font, const char* tag);

}  // namespace hardening
