#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/TableChecksum.h"
#include "engine/TableSumIndex.h"

namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 2463534242u;
    for (uint8_t& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    return bytes;
}

}  // namespace

// The index gives the checksum the direct sum gives, for every length of
// the last word and with whole blocks or none, and the sum of any run at any
// new place, whether it ends inside a block, spans blocks, or starts and
// ends on their edges.
TEST(TableSumIndex, SumsEqualTheDirectComputation) {
    constexpr uint64_t kBlock = TableSumIndex::kBlockSize;
    for (const uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{4}, uint64_t{7},
                                  kBlock - 1, kBlock, 5 * kBlock + 2, 9 * kBlock + 16 + 3}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> bytes = pattern(static_cast<size_t>(length) + 1);
        TableSumIndex index;
        uint32_t checksum = 0;
        ASSERT_TRUE(index.build(bytes.data(), length, checksum));
        EXPECT_EQ(checksum, TableChecksum::ofTable(bytes.data(), length));
        const uint64_t runs[][2] = {{0, length},      {1, length - std::min<uint64_t>(length, 1)},
                                    {0, length / 2},  {length / 3, length / 3},
                                    {kBlock, kBlock}, {kBlock - 5, 2 * kBlock + 9},
                                    {kBlock + 1, 3}};
        for (const auto& [offset, size] : runs) {
            if (offset > length || size > length - offset) {
                continue;
            }
            for (uint64_t at : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4097}}) {
                EXPECT_EQ(index.ofRun(offset, at, size),
                          TableChecksum::ofRun(bytes.data() + offset, at, size))
                    << "run at " << offset << " of " << size << " to " << at;
            }
        }
        // A copy reading on past the table, into bytes the index does not hold.
        EXPECT_EQ(index.ofRun(length, 2, 1), TableChecksum::ofRun(bytes.data() + length, 2, 1));
    }
}
