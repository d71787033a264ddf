#include "engine/CommonTool.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/ByteOrder.h"
#include "platform/Platform.h"

int32_t CommonTool::byte4_chk(int32_t n) {
    return static_cast<int32_t>(roundUp4(static_cast<uint64_t>(n < 0 ? 0 : n)));
}

uint64_t CommonTool::roundUp4(uint64_t n) {
    return (n / 4 + (n % 4 != 0 ? 1 : 0)) * 4;
}

namespace {

// Sum of `words` big-endian 32-bit words, modulo 2^32. Two words are taken
// per 64-bit load: byte-swapped, the high half is the first word.
uint32_t sumWords(const uint8_t* bytes, uint64_t words) {
    uint64_t high = 0;
    uint64_t low = 0;
    uint64_t i = 0;
    for (; i + 2 <= words; i += 2) {
        uint64_t pair = 0;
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

}  // namespace

uint32_t CommonTool::calcTableCheckSum(const uint8_t* bytes, uint32_t length) {
    return sumWords(bytes, roundUp4(length) / 4);
}

uint32_t CommonTool::copyWithCheckSum(uint8_t* table, uint32_t at, const uint8_t* source,
                                     uint32_t length) {
    uint8_t* destination = table + at;
    uint32_t sum = 0;
    uint32_t done = 0;
    // A byte at table offset p weighs 2^(8 * (3 - p % 4)) in its word.
    auto addByte = [&](uint32_t i) {
        destination[i] = source[i];
        sum += static_cast<uint32_t>(source[i]) << (8 * (3 - (at + i) % 4));
    };
    while (done < length && (at + done) % 4 != 0) {
        addByte(done++);
    }
    // Whole words in blocks small enough to stay in the first-level cache
    // between the copy and the sum.
    constexpr uint32_t kBlock = 16 * 1024;
    while (length - done >= 4) {
        const uint32_t block = std::min(kBlock, (length - done) & ~uint32_t{3});
        std::memcpy(destination + done, source + done, block);
        sum += sumWords(destination + done, block / 4);
        done += block;
    }
    while (done < length) {
        addByte(done++);
    }
    return sum;
}

uint32_t CommonTool::calcVerifySum(const uint8_t* bytes, uint64_t length) {
    return sumWords(bytes, length / 4);
}

int32_t CommonTool::overallPercent(int32_t count, int32_t index, int32_t step) {
    if (count <= 0) {
        return step;
    }
    const int64_t percent = (static_cast<int64_t>(index) * 100) / count + step / count;
    return static_cast<int32_t>(percent);
}

bool CommonTool::fileDirectory(const std::string& path) {
    bool isDirectory = false;
    return Platform::instance().fileExists(path, &isDirectory) && isDirectory;
}

bool CommonTool::fileExist(const std::string& path) {
    return Platform::instance().fileExists(path, nullptr);
}
