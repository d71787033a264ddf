/*
 * Builds sabun records that reuse bytes of an old font. recordsFor pairs the tables and calls diff
 * for the changed ones; diff indexes the old table in blocks, walks the new one and splits it into
 * copies and inserts. A second builder sets the CFF split by hand, and copiedBytes sums what the
 * copies supply.
 */
#include "tests/support/CopySabun.h"

#include <cstring>
#include <unordered_map>

#include "tests/support/SoundFont.h"

using namespace testbytes;

namespace hardening {

namespace {

// A shared run of 31 bytes or more holds a whole aligned source block wherever it starts (15 +
// 16), so runs of kMinRun bytes can be found by looking up single blocks.
constexpr size_t kBlock = 16;
constexpr size_t kMinRun = 32;

// Equal hashes only suggest a match; diff compares the bytes before it uses the block.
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
        // emplace keeps the first block when a hash repeats, so copies come from its earliest
        // place.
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
            // Going back stops at `pending`, or bytes already covered would be written twice. Say
            // the target is 5 new bytes and then source bytes 3 to 47: block 16 matches at p = 18,
            // goes back to start 5, from 3, and grows to length 45. The result is an insert of 0
            // to 4 and a copy {3, 45, 5}.
            while (start > pending && from > 0 && source[from - 1] == target[start - 1]) {
                --start;
                --from;
            }
            size_t length = p + kBlock - start;
            while (start + length < target.size() && from + length < source.size() &&
                   source[from + length] == target[start + length]) {
                ++length;
            }
            if (length >= kMinRun) {
                addInsert(record, target, pending, start);
                record.copies.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(length),
                                         static_cast<uint32_t>(start)});
                p = start + length;
                pending = p;
                continue;
            }
        }
        // A run that is too short also ends here: its bytes stay pending and go into a later
        // insert.
        ++p;
    }
    addInsert(record, target, pending, target.size());
}

}  // namespace

std::vector<Record> copyRecordsFor(const Bytes& oldFont, const Bytes& newFont) {
    return recordsFor(oldFont, newFont, diff);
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

Bytes handMadeCopySabun(const Bytes& base, const Bytes& target) {
    std::vector<Record> records = recordsFor(base, target);
    for (Record& r : records) {
        if (r.tag == "CFF ") {
            const Bytes cff = tableBytes(target, "CFF ");
            constexpr auto kShared = static_cast<uint32_t>(cffat::kCharStringsIndex);
            // The insert starts where the copy ends, so together they cover the table without a
            // gap.
            r.copies = {Copy{0, kShared, 0}};
            r.inserts = {Insert{kShared, Bytes(cff.begin() + kShared, cff.end())}};
        }
    }
    return makeSabun(records, static_cast<uint32_t>(target.size()));
}

}  // namespace hardening
