/*
 * Describes a new font as one record per table, built against an old font. copyRecordsFor walks
 * the new font's table directory and, where a table's bytes differ, hands both versions to diff.
 * That fills the record with copies out of the old table and inserts of literal bytes, which
 * together cover the new table without overlap. copiedBytes totals the copies' lengths.
 */
#include "tests/hardening/CopySabun.h"

#include <cstring>
#include <unordered_map>

using namespace testbytes;

namespace hardening {

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kMinRun = 32;

// Different blocks may share a hash, so diff compares the bytes before it accepts a hit.
uint64_t blockHash(const uint8_t* p) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < kBlock; ++i) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

void addInsert(Record& record, const Bytes& target, size_t from, size_t to) {
    if (to > from) {
        record.inserts.push_back(
            {static_cast<uint32_t>(from), Bytes(target.begin() + static_cast<long>(from),
                                                target.begin() + static_cast<long>(to))});
    }
}

// Copies of the runs `target` shares with `source`, found through the
// blocks of `source` at multiples of 16, and inserts of what is left.
void diff(const Bytes& source, const Bytes& target, Record& record) {
    std::unordered_map<uint64_t, size_t> blocks;
    for (size_t q = 0; q + kBlock <= source.size(); q += kBlock) {
        // emplace keeps the first offset of a repeated block. A source tail under 16 bytes is not
        // indexed and is reached only by growing a match.
        blocks.emplace(blockHash(source.data() + q), q);
    }
    size_t pending = 0;  // start of the target bytes no instruction covers yet
    size_t p = 0;
    while (p + kBlock <= target.size()) {
        const auto found = blocks.find(blockHash(target.data() + p));
        if (found != blocks.end() &&
            std::memcmp(source.data() + found->second, target.data() + p, kBlock) == 0) {
            size_t start = p;
            size_t from = found->second;
            // Stopping at pending keeps this copy off target bytes that an earlier copy covers.
            while (start > pending && from > 0 && source[from - 1] == target[start - 1]) {
                --start;
                --from;
            }
            size_t length = p + kBlock - start;
            while (start + length < target.size() && from + length < source.size() &&
                   source[from + length] == target[start + length]) {
                ++length;
            }
            // With 5 new bytes before an unchanged 64-byte table and no earlier hit, the match at
            // p = 5 grows to 64: insert 0 to 5, copy 64 bytes, p = 69. A shorter run stays
            // pending.
            if (length >= kMinRun) {
                addInsert(record, target, pending, start);
                record.copies.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(length),
                                         static_cast<uint32_t>(start)});
                p = start + length;
                pending = p;
                continue;
            }
        }
        ++p;
    }
    addInsert(record, target, pending, target.size());
}

}  // namespace

std::vector<Record> copyRecordsFor(const Bytes& oldFont, const Bytes& newFont) {
    std::vector<Record> records;
    const uint16_t n = get16(newFont, 4);
    for (size_t i = 0; i < n; ++i) {
        // Entries of 16 bytes follow a 12-byte header: entry 2 starts at 44, its offset field at
        // 52.
        const size_t at = 12 + 16 * i;
        Record r;
        r.tag = std::string(newFont.begin() + static_cast<long>(at),
                            newFont.begin() + static_cast<long>(at) + 4);
        r.tablePos = static_cast<uint8_t>(i);
        r.dataPos = static_cast<uint8_t>(i);
        r.up_dataOffset = get32(newFont, at + 8);
        r.up_datalength = get32(newFont, at + 12);
        const Bytes now = tableBytes(newFont, r.tag);
        const Bytes before = tableBytes(oldFont, r.tag);
        if (before != now) {
            r.changed = true;
            diff(before, now, r);
        }
        // An unchanged table is recorded too, without copies or inserts.
        records.push_back(r);
    }
    return records;
}

size_t copiedBytes(const std::vector<Record>& records) {
    size_t total = 0;
    for (const Record& r : records) {
        for (const Copy& c : r.copies) {
            total += c.src_length;
        }
    }
    return total;
}

}  // namespace hardening
