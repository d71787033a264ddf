/*
 * Cuts one fuzz input into a font and a sabun file and prepares both for the engine. The length
 * prefix that split reads is the one join writes, so joined files come apart again unchanged. The
 * sabun helpers share one layout, a fixed header followed by equal-sized records:
 * withinAllocationCap reads it from arbitrary bytes, passThroughSabun writes it from a loaded
 * font. The digest tables depend on no input, so each call returns the same ones.
 */
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "engine/TableChecksum.h"
#include "sabun/SabunTypes.h"

namespace fuzzinput {

void split(const uint8_t* data, size_t size, Bytes& first, Bytes& second) {
    first.clear();
    second.clear();
    uint32_t length = 0;
    // Under four bytes there is no length to read, so the whole input becomes the first file and
    // the second stays empty.
    if (!be::read32(data, size, 0, length)) {
        first.assign(data, data + size);
        return;
    }
    const size_t rest = size - 4;
    // Clamping keeps both ranges inside the input. With 10 bytes, rest is 6: a length of 2 gives
    // files of 2 and 4 bytes, a length of 100 gives 6 and 0.
    const size_t firstLength = std::min<size_t>(length, rest);
    first.assign(data + 4, data + 4 + firstLength);
    second.assign(data + 4 + firstLength, data + size);
}

Bytes join(const Bytes& first, const Bytes& second) {
    Bytes out;
    out.reserve(4 + first.size() + second.size());
    out.resize(4);
    be::store32(out.data(), static_cast<uint32_t>(first.size()));
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

bool withinAllocationCap(const Bytes& sabun) {
    uint32_t fontLength = 0;
    uint8_t tagNum = 0;
    if (!be::read32(sabun.data(), sabun.size(), sabunfile::kFontLength, fontLength) ||
        !be::read8(sabun.data(), sabun.size(), sabunfile::kTagNum, tagNum)) {
        return true;  // the loader refuses it before anything is allocated
    }
    if (fontLength > kMaxAllocation) {
        return false;
    }
    for (size_t i = 0; i < tagNum; ++i) {
        uint32_t length = 0;
        const size_t at = kSabunHeaderSize + kSabunTagRecordSize * i + sabunfile::kRecLength;
        // A record past the end of a shortened file fails the read and is skipped, so only lengths
        // really present can exceed the cap.
        if (be::read32(sabun.data(), sabun.size(), at, length) && length > kMaxAllocation) {
            return false;
        }
    }
    return true;
}

Bytes passThroughSabun(const OpenTypeManager& manager, uint32_t fontLength) {
    const int32_t tables = manager.tagObjectCount();
    // The table count is stored in a single byte.
    if (tables > 255) {
        return {};
    }
    Bytes file(kSabunHeaderSize + kSabunTagRecordSize * static_cast<size_t>(tables), 0);
    std::memcpy(file.data() + sabunfile::kMagic, kSabunMagic, 4);
    be::store32(file.data() + sabunfile::kFontLength, fontLength);
    file[sabunfile::kTagNum] = static_cast<uint8_t>(tables);
    for (int32_t i = 0; i < tables; ++i) {
        const _TableList entry = manager.getTagObjectIndex(i)->getTableList();
        uint8_t* rec =
            file.data() + kSabunHeaderSize + kSabunTagRecordSize * static_cast<size_t>(i);
        std::memcpy(rec + sabunfile::kRecName, entry.tag, 4);
        rec[sabunfile::kRecTablePos] = static_cast<uint8_t>(i);
        rec[sabunfile::kRecDataPos] = static_cast<uint8_t>(i);
        be::store32(rec + sabunfile::kRecSabunOffset, 0);
        be::store32(rec + sabunfile::kRecLength, entry.length);
        be::store32(rec + sabunfile::kRecOffset, entry.offset);
    }
    return file;
}

}  // namespace fuzzinput

void fuzzinput::fitChecksums(Bytes& font) {
    const SfntView view(font.data(), font.size());
    for (size_t i = 0; i < view.numTables(); ++i) {
        SfntView::Entry entry;
        // Mutated entries may point anywhere; summing one that leaves the font would read out of
        // bounds.
        if (!view.entry(i, entry) || !view.tableInside(entry.table)) {
            continue;
        }
        const uint32_t sum = TableChecksum::ofTable(
            font.data() + entry.table.offset, entry.table.length,
            std::memcmp(entry.table.tag, "head", 4) == 0);
        be::store32(font.data() + entry.recordOffset + offsetof(_TableDirectoryBytes, checksum),
                    sum);
    }
}

const std::vector<TableDigest::Table>& fuzzinput::digestTables() {
    static const Bytes large = [] {
        Bytes bytes(200 * 1024 + 3);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The product alone repeats every 256 bytes; the quotient shifts the pattern, so byte
            // 0 is 0 and byte 1024 is 1.
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 997);
        }
        return bytes;
    }();
    static const std::vector<Platform::ByteRun> runs = [] {
        std::vector<Platform::ByteRun> cut;
        const size_t lengths[] = {1, 7, 4093, 65537, 30011};
        // The five lengths add up to 99649. Two rounds cover 199298 of the 204803 bytes, then 1, 7
        // and 4093 follow, and the last run is cut to 1404, which makes 14 runs.
        for (size_t at = 0, k = 0; at < large.size(); ++k) {
            const size_t n = std::min(lengths[k % 5], large.size() - at);
            cut.push_back(Platform::ByteRun{large.data() + at, n});
            at += n;
        }
        return cut;
    }();
    static const uint8_t kSmall[] = {'a', 'b', 'c'};
    // The first table points into large and runs, which are static and initialised before it, so
    // these pointers stay valid.
    static const std::vector<TableDigest::Table> tables = {
        {{'C', 'F', 'F', ' '}, large.data(), large.size(), &runs},
        {{'h', 'e', 'a', 'd'}, kSmall, sizeof kSmall},
        {{'p', 'o', 's', 't'}, nullptr, 0},
    };
    return tables;
}
