// The last look at a new font image before it leaves memory. A sabun file
// applied to a font it was not made for (another revision, a damaged copy)
// can rebuild into bytes that no font reader accepts; the assembly refuses
// such an image instead of installing it.
//
// The check is structural: the table directory and the table ranges (by
// the layout rule of TableLayout), the head and maxp tables, the CFF
// table's leading structures and its CharStrings INDEX, and the cmap
// subtable offsets. These are what every font reader walks before it can
// draw a glyph, and what a sabun file applied to the wrong base breaks
// first: its copies then carry another table's bytes to these offsets. The
// check does not read glyph programs or layout tables: a reader meets those
// one glyph or one lookup at a time, and damage there is what the digest
// file beside the sabun file is for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Platform.h"

class FontImageCheck {
public:
    // The first rule an image breaks, in the order the rules are tested.
    enum class Reason {
        kSound,
        kDirectoryOutside,        // header and table directory not inside the image
        kTableOutside,            // a table reaches past the end of the image
        kTableMisaligned,         // a table offset that is not a multiple of 4
        kTableOverlapsDirectory,  // a table starts inside the header or the directory
        kTableOverlap,            // two tables share bytes
        kHeadMissing,
        kHeadTooShort,  // fewer than 54 bytes
        kHeadMagic,     // magicNumber is not 0x5F0F3CF5
        kMaxpMissing,
        kMaxpTooShort,  // numGlyphs cannot be read
        kCffMissing,
        kCffHeader,
        kCffNameIndex,
        kCffTopDictIndex,  // also: a Top DICT INDEX without any DICT
        kCffStringIndex,
        kCffGlobalSubrIndex,
        kCffTopDict,             // the first Top DICT does not parse
        kCffCharStringsMissing,  // the Top DICT has no usable CharStrings offset
        kCffCharStringsIndex,
        kCffGlyphCount,        // CharStrings count differs from maxp numGlyphs
        kCmapHeader,           // cmap header or encoding records not inside the table
        kCmapSubtableOutside,  // an encoding record's subtable offset outside the table
    };

    // True when the `length` bytes at `image` pass every rule. On false,
    // `reason` (when given) names the first rule broken; on true it is
    // kSound. Reads nothing outside the `length` bytes.
    static bool isSoundFontImage(const uint8_t* image, size_t length, Reason* reason = nullptr);
    // The same rules for a font of `length` bytes whose header and
    // directory lie at the start of `directory` and whose tables lie
    // elsewhere: tables[i] holds the runs, in table order, of directory
    // entry i. Reads nothing outside the header, the directory and the runs.
    static bool isSoundFont(const uint8_t* directory, size_t length,
                            const std::vector<std::vector<Platform::ByteRun>>& tables,
                            Reason* reason = nullptr);

    // A short English name of a reason, for the tools and test messages.
    static const char* reasonName(Reason reason);

private:
    static bool check(const uint8_t* image, size_t length,
                      const std::vector<std::vector<Platform::ByteRun>>* tables, Reason* reason);
};
