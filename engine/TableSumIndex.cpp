#include "engine/TableSumIndex.h"

#include <cstring>
#include <new>

#include "engine/TableChecksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A byte at word place k weighs 2^(8 * (3 - k)) in the word sum.
uint32_t weigh(const std::array<uint64_t, 4>& lanes, unsigned shift) {
    uint32_t sum = 0;
    for (unsigned k = 0; k < 4; ++k) {
        sum += static_cast<uint32_t>(lanes[k]) << (8 * (3 - (k + shift) % 4));
    }
    return sum;
}

// The lanes of a block, a whole number of 16-byte groups from a word place
// 0: each group's bytes of one place masked out and added across by SAD.
void addBlockLanes(const uint8_t* bytes, uint64_t length, std::array<uint64_t, 4>& lanes) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi32(0xFF);
    __m128i sums[4] = {zero, zero, zero, zero};
    for (uint64_t at = 0; at + 16 <= length; at += 16) {
        __m128i v;
        std::memcpy(&v, bytes + at, 16);
        sums[0] = _mm_add_epi64(sums[0], _mm_sad_epu8(_mm_and_si128(v, mask), zero));
        sums[1] = _mm_add_epi64(sums[1],
                                _mm_sad_epu8(_mm_and_si128(_mm_srli_epi32(v, 8), mask), zero));
        sums[2] = _mm_add_epi64(sums[2],
                                _mm_sad_epu8(_mm_and_si128(_mm_srli_epi32(v, 16), mask), zero));
        sums[3] = _mm_add_epi64(sums[3], _mm_sad_epu8(_mm_srli_epi32(v, 24), zero));
    }
    for (unsigned k = 0; k < 4; ++k) {
        uint64_t halves[2];
        std::memcpy(halves, &sums[k], 16);
        lanes[k] += halves[0] + halves[1];
    }
#else
    for (uint64_t at = 0; at + 4 <= length; at += 4) {
        for (unsigned k = 0; k < 4; ++k) {
            lanes[k] += bytes[at + k];
        }
    }
#endif
}

}  // namespace

void TableSumIndex::addLanes(uint64_t from, uint64_t to, Lanes& lanes) const {
    for (uint64_t i = from; i < to; ++i) {
        lanes[i % 4] += m_pBytes[i];
    }
}

bool TableSumIndex::build(const uint8_t* bytes, uint64_t length, uint32_t& checksum) {
    m_pBytes = bytes;
    m_length = length;
    m_Prefix.clear();
    const uint64_t blocks = length / kBlockSize;
    try {
        m_Prefix.reserve(static_cast<size_t>(blocks) + 1);
    } catch (const std::bad_alloc&) {
        m_Prefix.clear();
        checksum = TableChecksum::ofTable(bytes, length);
        return false;
    }
    Lanes lanes{0, 0, 0, 0};
    m_Prefix.push_back(lanes);
    for (uint64_t b = 0; b < blocks; ++b) {
        addBlockLanes(bytes + b * kBlockSize, kBlockSize, lanes);
        m_Prefix.push_back(lanes);
    }
    addLanes(blocks * kBlockSize, length, lanes);
    checksum = weigh(lanes, 0);
    return true;
}

uint32_t TableSumIndex::ofRun(uint64_t offset, uint64_t at, uint64_t length) const {
    // A copy may read on past the table into the installed font's next
    // bytes, which the index does not hold.
    if (m_Prefix.empty() || offset > m_length || length > m_length - offset) {
        return TableChecksum::ofRun(m_pBytes + offset, at, length);
    }
    const uint64_t end = offset + length;
    const uint64_t firstBlock = (offset + kBlockSize - 1) / kBlockSize;
    const uint64_t lastBlock = end / kBlockSize;
    Lanes lanes{0, 0, 0, 0};
    if (firstBlock >= lastBlock) {
        addLanes(offset, end, lanes);
    } else {
        addLanes(offset, firstBlock * kBlockSize, lanes);
        for (unsigned k = 0; k < 4; ++k) {
            lanes[k] += m_Prefix[lastBlock][k] - m_Prefix[firstBlock][k];
        }
        addLanes(lastBlock * kBlockSize, end, lanes);
    }
    // A byte at table place p lands at place p + (at - offset) of the new
    // table.
    return weigh(lanes, static_cast<unsigned>((at - offset) % 4));
}
