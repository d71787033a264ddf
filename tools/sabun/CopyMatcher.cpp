#include "tools/sabun/CopyMatcher.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxCandidates = 16;

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint64_t blockHash(const uint8_t* p) {
    uint64_t h = load64(p) * 0x9E3779B97F4A7C15ull;
    h ^= load64(p + 8) + (h >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

size_t commonForward(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit && load64(a + n) == load64(b + n)) {
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Bytes equal before a and b, at most `limit`.
size_t commonBackward(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    while (n < limit && a[-1 - static_cast<ptrdiff_t>(n)] == b[-1 - static_cast<ptrdiff_t>(n)]) {
        ++n;
    }
    return n;
}

// One run of the new table: copied from the installed table, or carried.
struct Segment {
    bool bCopy;
    size_t dst;
    size_t length;
    size_t src;
};

// The hash index of the installed table's aligned blocks: a bucket array of
// chain heads, a chain link per block, and one bit per bucket that says
// whether it holds anything (small enough to stay in cache, so that most
// positions of the new table without a match cost no memory access).
class BlockIndex {
  public:
    BlockIndex(const uint8_t* source, size_t length) : m_source(source) {
        const size_t blocks = length >= CopyMatcher::kBlock
                                  ? (length - CopyMatcher::kBlock) / CopyMatcher::kBlock + 1
                                  : 0;
        size_t buckets = 16;
        while (buckets < 2 * blocks) {
            buckets *= 2;
        }
        m_mask = buckets - 1;
        m_heads.assign(buckets, 0);
        m_links.assign(blocks, 0);
        m_used.assign(buckets / 64 + 1, 0);
        // Chains run from the lowest offset up: in repetitive data the
        // earliest occurrence has the longest run after it.
        for (size_t k = blocks; k-- > 0;) {
            const size_t bucket = blockHash(source + k * CopyMatcher::kBlock) & m_mask;
            m_links[k] = m_heads[bucket];
            m_heads[bucket] = static_cast<uint32_t>(k + 1);
            m_used[bucket / 64] |= uint64_t{1} << (bucket % 64);
        }
    }

    // Calls `visit(sourceOffset)` for up to kMaxCandidates indexed blocks
    // whose 16 bytes equal those at `p`.
    template <typename Visit>
    void candidates(const uint8_t* p, Visit visit) const {
        const size_t bucket = blockHash(p) & m_mask;
        if ((m_used[bucket / 64] & (uint64_t{1} << (bucket % 64))) == 0) {
            return;
        }
        size_t walked = 0;
        for (uint32_t k = m_heads[bucket]; k != 0 && walked < kMaxCandidates;
             k = m_links[k - 1], ++walked) {
            const size_t offset = size_t{k - 1} * CopyMatcher::kBlock;
            if (std::memcmp(m_source + offset, p, CopyMatcher::kBlock) == 0) {
                visit(offset);
            }
        }
    }

  private:
    const uint8_t* m_source;
    size_t m_mask = 0;
    std::vector<uint32_t> m_heads;
    std::vector<uint32_t> m_links;
    std::vector<uint64_t> m_used;
};

void addSegment(std::vector<Segment>& segments, const Segment& s) {
    if (s.length == 0) {
        return;
    }
    if (!s.bCopy && !segments.empty() && !segments.back().bCopy) {
        segments.back().length += s.length;
        return;
    }
    segments.push_back(s);
}

// Turns copies that do not pay in their final surroundings back into carried
// bytes: a copy between two carried runs also costs the second insert's
// head; one with a copy (or a table end) on both sides saves a head.
void dropUnpaidCopies(std::vector<Segment>& segments) {
    bool bChanged = true;
    while (bChanged) {
        bChanged = false;
        std::vector<Segment> kept;
        kept.reserve(segments.size());
        for (size_t j = 0; j < segments.size(); ++j) {
            const Segment& s = segments[j];
            if (s.bCopy) {
                const bool leftCarried = !kept.empty() && !kept.back().bCopy;
                const bool rightCarried = j + 1 < segments.size() && !segments[j + 1].bCopy;
                int64_t gain = static_cast<int64_t>(s.length) - int64_t{kSabunCopySize};
                if (leftCarried && rightCarried) {
                    gain -= int64_t{kSabunInsertHeadSize};
                } else if (!leftCarried && !rightCarried) {
                    gain += int64_t{kSabunInsertHeadSize};
                }
                if (gain <= 0) {
                    addSegment(kept, {false, s.dst, s.length, 0});
                    bChanged = true;
                    continue;
                }
            }
            addSegment(kept, s);
        }
        segments.swap(kept);
    }
}

}  // namespace

bool CopyMatcher::match(const uint8_t* source, size_t sourceLength, const uint8_t* target,
                        size_t targetLength, std::vector<_oldFontStruct>& copies,
                        std::vector<SabunInsert>& inserts) {
    copies.clear();
    inserts.clear();
    try {
        std::vector<Segment> segments;
        {
            const BlockIndex index(source, sourceLength);
            size_t carriedFrom = 0;  // start of the run not yet covered
            size_t i = 0;
            while (i + kBlock <= targetLength) {
                size_t bestBack = 0;
                size_t bestForward = 0;
                size_t bestSource = 0;
                index.candidates(target + i, [&](size_t offset) {
                    const size_t forward =
                        kBlock + commonForward(source + offset + kBlock, target + i + kBlock,
                                               std::min(sourceLength - offset - kBlock,
                                                        targetLength - i - kBlock));
                    const size_t back = commonBackward(source + offset, target + i,
                                                       std::min(offset, i - carriedFrom));
                    if (back + forward > bestBack + bestForward) {
                        bestBack = back;
                        bestForward = forward;
                        bestSource = offset;
                    }
                });
                if (bestBack + bestForward < kMinCopy) {
                    ++i;
                    continue;
                }
                const size_t start = i - bestBack;
                addSegment(segments, {false, carriedFrom, start - carriedFrom, 0});
                addSegment(segments, {true, start, bestBack + bestForward, bestSource - bestBack});
                i += bestForward;
                carriedFrom = i;
            }
            addSegment(segments, {false, carriedFrom, targetLength - carriedFrom, 0});
        }
        dropUnpaidCopies(segments);

        for (const Segment& s : segments) {
            if (s.bCopy) {
                copies.push_back({static_cast<uint32_t>(s.src), static_cast<uint32_t>(s.length),
                                  static_cast<uint32_t>(s.dst)});
            } else {
                SabunInsert insert;
                insert.offset = static_cast<uint32_t>(s.dst);
                insert.data.assign(target + s.dst, target + s.dst + s.length);
                inserts.push_back(std::move(insert));
            }
        }
    } catch (const std::bad_alloc&) {
        copies.clear();
        inserts.clear();
        return false;
    }
    return true;
}
