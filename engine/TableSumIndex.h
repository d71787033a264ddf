// The byte sums of an installed table in each of the four places of a
// word, at every block boundary: what any run of the table adds to the
// checksum of a new table that holds it, at whatever place, without
// reading the run again. The load takes the table's checksum from the same
// pass, so each installed byte is summed once, however many copies of it
// the new font holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TableSumIndex {
  public:
    // Bytes a block: a run's sum reads at most two blocks' worth of its own
    // bytes, at its ends.
    static constexpr uint64_t kBlockSize = 8 * 1024;

    // Indexes the `length` bytes at `bytes` (which must stay where they are)
    // and gives their table checksum (a last partial word padded with
    // zeros). False when the index cannot be held; `checksum` is then taken
    // directly and runs are summed from their bytes.
    bool build(const uint8_t* bytes, uint64_t length, uint32_t& checksum);
    // What the `length` bytes at `offset` of the table add to the checksum
    // of a table that holds them at `at`: TableChecksum::ofRun of them. A
    // run past the table's end (a copy may read on into the installed
    // font's next bytes, which the caller has checked) is summed from its
    // bytes.
    uint32_t ofRun(uint64_t offset, uint64_t at, uint64_t length) const;

  private:
    using Lanes = std::array<uint64_t, 4>;
    // The sums of the bytes at positions 0, 1, 2 and 3 modulo 4 of the
    // table, from `from` to `to`, added to `lanes`.
    void addLanes(uint64_t from, uint64_t to, Lanes& lanes) const;

    const uint8_t* m_pBytes = nullptr;
    uint64_t m_length = 0;
    // The lanes of the table's first k blocks, k from 0; empty when not built.
    std::vector<Lanes> m_Prefix;
};
