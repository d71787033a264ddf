/*
 * Walks the tables once in the order given, testing each alone and tracking the furthest end,
 * which then bounds a planned font's length. Overlaps come last, on a sorted copy of the non-empty
 * ranges, where comparing neighbours is enough.
 */
#include "engine/TableLayout.h"

#include <algorithm>
#include <new>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/OpenTypeTypes.h"

TableLayout::Fault TableLayout::check(const std::vector<Range>& tables, size_t numTables,
                                      uint64_t fontLength, bool bPlanned) {
    const uint64_t directoryEnd = kSfntHeaderSize + kTableDirectoryEntrySize * uint64_t{numTables};
    uint64_t end = directoryEnd;
    for (const Range& table : tables) {
        // Widened to 64 bits, so an offset near the 32-bit limit cannot wrap and pass.
        if (uint64_t{table.offset} + table.length > fontLength) {
            return Fault::kTableOutside;
        }
        if (table.offset % 4 != 0) {
            return Fault::kTableMisaligned;
        }
        if (table.length > 0 && table.offset < directoryEnd) {
            return Fault::kTableOverlapsDirectory;
        }
        end = std::max<uint64_t>(end, uint64_t{table.offset} + table.length);
    }
    // With the furthest end at 101, lengths from 101 to 104 pass.
    if (bPlanned && (fontLength < directoryEnd || fontLength > CommonTool::roundUp4(end))) {
        return Fault::kFontLength;
    }
    std::vector<Range> sorted;
    try {
        sorted.reserve(tables.size());
    } catch (const std::bad_alloc&) {
        return Fault::kNoMemory;
    }
    for (const Range& table : tables) {
        if (table.length > 0) {
            sorted.push_back(table);
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < sorted.size(); ++i) {
        // Offset 28 with length 5 reaches 36 with its pad, so a next table at 32 is refused.
        if (sorted[i - 1].offset + CommonTool::roundUp4(sorted[i - 1].length) > sorted[i].offset) {
            return Fault::kTableOverlap;
        }
    }
    return Fault::kNone;
}
