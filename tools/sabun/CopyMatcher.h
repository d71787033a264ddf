// Finds the copy instructions that build a new table out of runs of the
// installed table of the same tag, and the inserts that carry the rest.
//
// The installed table is indexed by a hash of every 16-byte block at a
// multiple of 16; the new table is scanned at every byte position, and each
// verified hit is extended forward and backward to the longest common run.
// Every common run of at least 31 bytes holds an indexed block and is found;
// none shorter than 16 is.
// A copy costs 12 bytes and an insert head 8, so a copy is kept only where
// it saves bytes against carrying its run in an insert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sabun/SabunTypes.h"
#include "tools/sabun/SabunWriter.h"

class CopyMatcher {
  public:
    static constexpr size_t kBlock = 16;
    // The shortest copy that can pay for its 12 bytes.
    static constexpr size_t kMinCopy = kSabunCopySize + 1;

    // Instructions that make `target` from `source`: copies in target order,
    // then inserts covering every byte no copy supplies. False only when
    // memory runs out.
    static bool match(const uint8_t* source, size_t sourceLength, const uint8_t* target,
                      size_t targetLength, std::vector<_oldFontStruct>& copies,
                      std::vector<SabunInsert>& inserts);
};
