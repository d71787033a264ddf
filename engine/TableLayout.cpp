/*
 * Tests a font's table ranges in passes and returns at the first fault: each table alone, then the
 * font's length, then neighbours in offset order. The fault index is updated along the way. The
 * sort comes last, so its memory is asked for only once the other tests pass.
 */
#include "engine/TableLayout.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/OpenTypeTypes.h"

TableLayout::Fault TableLayout::check(const std::vector<Range>& tables, size_t numTables,
                                      uint64_t fontLength, bool bPlanned, size_t* faultAt) {
    size_t unused = SIZE_MAX;
    size_t& at = faultAt != nullptr ? *faultAt : unused;
    at = SIZE_MAX;
    const uint64_t directoryEnd = kSfntHeaderSize + kTableDirectoryEntrySize * uint64_t{numTables};
    uint64_t end = directoryEnd;
    for (size_t i = 0; i < tables.size(); ++i) {
        const Range& table = tables[i];
        at = i;
        // Added in 64 bits, since a 32-bit sum could wrap round to a small end and pass.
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
    // The loop leaves the last table's index here, but a length or memory fault belongs to no
    // table.
    at = SIZE_MAX;
    // If the furthest table starts at 100 and holds 5 bytes, end is 105 and the font may have up
    // to 108.
    if (bPlanned && (fontLength < directoryEnd || fontLength > CommonTool::roundUp4(end))) {
        return Fault::kFontLength;
    }
    // The non-empty tables by offset, each with its index.
    std::vector<std::pair<Range, size_t>> sorted;
    try {
        sorted.reserve(tables.size());
    } catch (const std::bad_alloc&) {
        return Fault::kNoMemory;
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].length > 0) {
            sorted.emplace_back(tables[i], i);
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
    // Neighbours are enough: when each ends by the next one's start, none further apart can meet.
    for (size_t i = 1; i < sorted.size(); ++i) {
        const Range& before = sorted[i - 1].first;
        if (before.offset + CommonTool::roundUp4(before.length) > sorted[i].first.offset) {
            at = sorted[i].second;
            return Fault::kTableOverlap;
        }
    }
    return Fault::kNone;
}
