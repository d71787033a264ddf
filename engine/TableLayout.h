// The layout rule of a font's tables, stated once for both moments that
// apply it: the assembly's check of the planned new font before anything is
// allocated for it, and the image check of the finished font. Every table
// lies inside the font, on a word boundary, clear of the header and the
// directory, and clear of every other table together with its zero pad to
// a word. An empty table holds no bytes and so overlaps nothing.
//
// With every offset on a word boundary, a table that ends at or before the
// next one's offset also leaves its pad to that offset: the pad rule costs
// the image check nothing and lets the assembly fill the tables of a
// zero-filled image in any order, each pad staying zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TableLayout {
public:
    // One table's place in the font.
    struct Range {
        uint32_t offset;
        uint32_t length;
    };

    // The first rule broken, in the order the rules are tested: each table
    // in directory order (inside, aligned, clear of the directory), then
    // the font's own length, then the overlaps.
    enum class Fault {
        kNone,
        kTableOutside,            // a table reaches past the end of the font
        kTableMisaligned,         // a table offset that is not a multiple of 4
        kTableOverlapsDirectory,  // a table starts inside the header or the directory
        kFontLength,              // (planned fonts) shorter than its directory, or bytes past
                                  // the last table's word
        kTableOverlap,            // two tables share bytes (with their pads)
        kNoMemory,                // the ranges could not be sorted
    };

    // Checks the tables of a font of `fontLength` bytes whose directory has
    // `numTables` entries. `bPlanned` adds the rule on the font's length
    // that a font the assembly makes keeps: at least its header and
    // directory, and no byte past the end of its last table rounded up to a
    // word (a sabun file cannot make the font longer than its tables).
    // `faultAt`, when given, is the index in `tables` of the table that broke
    // the rule (of two that overlap, the one that starts later); SIZE_MAX
    // for a fault of no one table.
    static Fault check(const std::vector<Range>& tables, size_t numTables, uint64_t fontLength,
                       bool bPlanned, size_t* faultAt = nullptr);
};
