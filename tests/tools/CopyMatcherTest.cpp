// The matcher: its instructions rebuild the new table exactly, copies pay
// for themselves, and common runs are found wherever they lie.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tools/sabun/CopyMatcher.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds pairs of tables to CopyMatcher and judges the copies and inserts it returns. The tests go
// through match, which rebuilds the target from them, demands equality and checks the least copy
// length; the tests themselves then look only at counts and sizes. The input is random but comes
// from fixed seeds, so each run sees the same bytes and equal runs occur only where a test puts
// them.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<uint8_t>(random());
    }
    return b;
}

// What the engine does with the instructions: copies, then inserts, into a
// zero-filled table.
Bytes rebuild(const Bytes& source, size_t length, const std::vector<_oldFontStruct>& copies,
              const std::vector<SabunInsert>& inserts) {
    // Inserts are written after the copies, so where the two overlap the insert wins. A byte that
    // neither covers stays zero.
    Bytes table(length, 0);
    for (const auto& c : copies) {
        // The offset is widened before the addition, so the bound is not tested on a sum taken in
        // a narrower type.
        EXPECT_LE(size_t{c.src_offset} + c.src_length, source.size());
        EXPECT_LE(size_t{c.dst_offset} + c.src_length, length);
        std::memcpy(table.data() + c.dst_offset, source.data() + c.src_offset, c.src_length);
    }
    for (const auto& i : inserts) {
        EXPECT_LE(i.offset + i.data.size(), length);
        std::memcpy(table.data() + i.offset, i.data.data(), i.data.size());
    }
    return table;
}

struct Made {
    std::vector<_oldFontStruct> copies;
    std::vector<SabunInsert> inserts;
    // The cost in bytes: 8 fixed, 12 for each copy, and 8 plus its data for each insert.
    uint64_t size() const {
        uint64_t s = 8 + 12 * copies.size();
        for (const auto& i : inserts) {
            s += 8 + i.data.size();
        }
        return s;
    }
};

Made match(const Bytes& source, const Bytes& target) {
    Made m;
    EXPECT_TRUE(CopyMatcher::match(source.data(), source.size(), target.data(), target.size(),
                                   m.copies, m.inserts));
    EXPECT_EQ(rebuild(source, target.size(), m.copies, m.inserts), target);
    for (const auto& c : m.copies) {
        // A shorter copy fails here even when the rebuilt table is right.
        EXPECT_GE(c.src_length, CopyMatcher::kMinCopy);
    }
    return m;
}

}  // namespace

TEST(CopyMatcherTest, EditedTableIsRebuiltFromCopiesAndFewNewBytes) {
    const Bytes source = randomBytes(200000, 1);
    Bytes target = source;
    // A replaced run, an insertion, a deletion, a moved block, a one-byte change.
    std::memset(target.data() + 1000, 0xAB, 300);
    const Bytes added = randomBytes(777, 2);
    target.insert(target.begin() + 50000, added.begin(), added.end());
    // This removes 1234 bytes. Together with the 777 inserted before, later source bytes now sit
    // 457 places earlier.
    target.erase(target.begin() + 90000, target.begin() + 91234);
    target.insert(target.end(), source.begin() + 5000, source.begin() + 9000);
    target[150001] ^= 0x55;
    const Made m = match(source, target);
    // The new bytes are 300 + 777 + 1; everything else comes from copies.
    uint64_t carried = 0;
    for (const auto& i : m.inserts) {
        carried += i.data.size();
    }
    // The new bytes come to 1078; 32 more are allowed for matches that stop a little short of an
    // edit.
    EXPECT_LE(carried, 300u + 777u + 1u + 32u);
    // The ideal is six copies and three inserts, 8 + 72 + 24 + 1078 = 1182 bytes. The limit is
    // 1360.
    EXPECT_LT(m.size(), 1200u + 8 * 12 + 8 * 8);
}

TEST(CopyMatcherTest, CopiesThatDoNotPayAreCarried) {
    const Bytes source = randomBytes(4096, 3);
    const Bytes noise = randomBytes(4096, 4);
    struct Case {
        const char* what;
        Bytes target;
        size_t copies;
    };
    // The runs start at an indexed (16-byte aligned) block of the source.
    auto withRun = [&](size_t at, size_t length) {
        // The source offset 1008 is 63 * 16, so the run starts on an indexed block. The rest of
        // the 200 bytes is noise.
        Bytes t(noise.begin(), noise.begin() + 200);
        std::memcpy(t.data() + at, source.data() + 1008, length);
        return t;
    };
    // Carrying all 200 bytes costs 8 + 8 + 200 = 216. A 20-byte copy in the middle splits the
    // insert in two and costs 8 + 12 + 16 + 180 = 216, a tie, so no copy is made; with 21 bytes it
    // is 215. At the end only one insert remains, and 20 bytes give 208.
    const Case cases[] = {
        {"20-byte run between new bytes costs a second insert head", withRun(100, 20), 0},
        {"21-byte run between new bytes pays", withRun(100, 21), 1},
        {"20-byte run at the end pays", withRun(180, 20), 1},
        {"the whole table as one copy", Bytes(source.begin() + 7, source.begin() + 3000), 1},
    };
    for (const Case& c : cases) {
        const Made m = match(source, c.target);
        EXPECT_EQ(m.copies.size(), c.copies) << c.what;
    }
}

TEST(CopyMatcherTest, EmptyAndTinyTables) {
    const Bytes some = randomBytes(100, 5);
    EXPECT_TRUE(match({}, {}).copies.empty());
    EXPECT_TRUE(match(some, {}).inserts.empty());
    const Made fresh = match({}, some);
    ASSERT_EQ(fresh.inserts.size(), 1u);
    EXPECT_EQ(fresh.inserts[0].data, some);
    // A single block of 16 bytes is enough: the copy costs 20 bytes in all, the insert 32.
    EXPECT_EQ(match(some, Bytes(some.begin(), some.begin() + 16)).copies.size(), 1u);
}

TEST(CopyMatcherTest, RepetitiveTablesStayExact) {
    // Long runs of one value and a repeated pattern: many equal blocks.
    Bytes source(100000, 0);
    for (size_t i = 50000; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i % 7);
    }
    Bytes target(source.begin() + 40000, source.end());
    target.insert(target.end(), source.begin(), source.begin() + 30000);
    // The value 9 occurs nowhere in the source, so this byte has to be inserted. Three copies and
    // that insert would take 8 + 36 + 9 = 53 bytes, well under the limit.
    target[12345] = 9;
    const Made m = match(source, target);
    EXPECT_LT(m.size(), 200u);
}
