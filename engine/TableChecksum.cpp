/*
 * Computes the big-endian word sums of fonts modulo 2^32. One loop over whole words serves
 * complete tables, runs placed inside a table and the verification sum; leading and trailing bytes
 * are added around it with the weight of their place in a word. Nothing is kept between calls, so
 * the runs of one table can be summed separately and in any order.
 */
#include "engine/TableChecksum.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"
#include "engine/OpenTypeTypes.h"

namespace {

// Sum of `words` big-endian 32-bit words, modulo 2^32. Two words are taken
// per 64-bit load: byte-swapped, the high half is the first word.
uint32_t sumWords(const uint8_t* bytes, uint64_t words) {
    // Carries out of the low 32 bits gather in the upper halves and are cut off once at the end,
    // which leaves the sum modulo 2^32.
    uint64_t high = 0;
    uint64_t low = 0;
    uint64_t i = 0;
    for (; i + 2 <= words; i += 2) {
        uint64_t pair = 0;
        // The bytes need not be aligned for an 8-byte load, hence the copy.
        std::memcpy(&pair, bytes + 4 * i, 8);
        if constexpr (std::endian::native == std::endian::little) {
            pair = __builtin_bswap64(pair);
        }
        high += pair >> 32;
        low += pair & 0xFFFFFFFFu;
    }
    uint32_t sum = static_cast<uint32_t>(high + low);
    if (i < words) {
        sum += be::load32(bytes + 4 * i);
    }
    return sum;
}

// The 1 to 3 bytes at `bytes` as the start of a word padded with zeros.
uint32_t partialWord(const uint8_t* bytes, uint64_t length) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, bytes, static_cast<size_t>(length));
    return be::load32(last);
}

// The run sum, with the whole words either read from the source or copied
// to `destination` first and read back from there.
uint32_t runSum(uint8_t* destination, uint64_t at, const uint8_t* source, uint64_t length) {
    uint32_t sum = 0;
    uint64_t done = 0;
    auto addByte = [&](uint64_t i) {
        if (destination != nullptr) {
            destination[i] = source[i];
        }
        sum += static_cast<uint32_t>(source[i]) << (8 * (3 - (at + i) % 4));
    };
    // Word boundaries are those of the table, not of the source: a run at 6 first gives two bytes,
    // weighted 2^8 and 1, and the blocks then start at offset 8.
    while (done < length && (at + done) % 4 != 0) {
        addByte(done++);
    }
    constexpr uint64_t kBlock = 16 * 1024;
    while (length - done >= 4) {
        const uint64_t block = std::min(kBlock, (length - done) & ~uint64_t{3});
        if (destination != nullptr) {
            std::memcpy(destination + done, source + done, static_cast<size_t>(block));
            sum += sumWords(destination + done, block / 4);
        } else {
            sum += sumWords(source + done, block / 4);
        }
        done += block;
    }
    while (done < length) {
        addByte(done++);
    }
    return sum;
}

}  // namespace

uint32_t TableChecksum::ofTable(const uint8_t* bytes, uint64_t length) {
    const uint64_t whole = length & ~uint64_t{3};
    uint32_t sum = sumWords(bytes, whole / 4);
    if (whole != length) {
        sum += partialWord(bytes + whole, length - whole);
    }
    return sum;
}

uint32_t TableChecksum::ofTable(const uint8_t* bytes, uint64_t length, bool bHead) {
    const uint32_t sum = ofTable(bytes, length);
    // Taking the word away modulo 2^32 gives the same sum as reading it as zero, since it fills
    // one whole word of the table.
    return bHead ? sum - adjustmentWord(bytes, length) : sum;
}

uint32_t TableChecksum::adjustmentWord(const uint8_t* head, uint64_t length) {
    constexpr size_t kAdjustmentAt = offsetof(_HeadTableBytes, checkSumAdjustment);
    return length >= kAdjustmentAt + 4 ? be::load32(head + kAdjustmentAt) : 0;
}

uint32_t TableChecksum::ofRun(const uint8_t* source, uint64_t at, uint64_t length) {
    return runSum(nullptr, at, source, length);
}

uint32_t TableChecksum::copyRun(uint8_t* table, uint64_t at, const uint8_t* source,
                                uint64_t length) {
    // The destination is already moved on by `at`, which goes along only for the byte weights.
    return runSum(table + at, at, source, length);
}

uint32_t TableChecksum::ofWholeWords(const uint8_t* bytes, uint64_t length) {
    return sumWords(bytes, length / 4);
}
