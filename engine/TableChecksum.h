// The word sums of a font, in one place: the table checksum (big-endian
// 32-bit words added modulo 2^32, a last partial word padded with zeros),
// the same sum of a run of bytes at its place in a table (with or without
// copying it there), the sum of a file's whole words that verifies a written
// copy, and the constants of the whole-font rule.
#pragma once

#include <cstddef>
#include <cstdint>

class TableChecksum {
public:
    // The whole font, checkSumAdjustment included, sums to this.
    static constexpr uint32_t kWholeFontMagic = 0xB1B0AFBA;

    // The table checksum of `length` bytes: their whole words, then the last
    // 1 to 3 bytes as a word padded with zeros. Reads nothing past `length`.
    static uint32_t ofTable(const uint8_t* bytes, uint64_t length);
    // The checksum a font's directory holds for the table: head (`bHead`) is
    // summed with checkSumAdjustment read as zero.
    static uint32_t ofTable(const uint8_t* bytes, uint64_t length, bool bHead);
    // The checkSumAdjustment word of a head table of `length` bytes, which
    // its checksum leaves out; 0 when the table is too short to hold it.
    static uint32_t adjustmentWord(const uint8_t* head, uint64_t length);

    // What the `length` bytes at `source` add to the checksum of a table
    // that holds them at offset `at` and is zero elsewhere: a byte at table
    // offset p weighs 2^(8 * (3 - p % 4)) in its word. The sums of runs that
    // do not overlap add up to the checksum of the table they make.
    static uint32_t ofRun(const uint8_t* source, uint64_t at, uint64_t length);
    // The same sum, taken while the run is copied to `table` + `at` (in
    // blocks that stay in the first-level cache between the copy and the
    // sum); nothing outside the run is touched.
    static uint32_t copyRun(uint8_t* table, uint64_t at, const uint8_t* source, uint64_t length);

    // The verification sum of a written file: only its floor(length / 4)
    // whole words; a last 1 to 3 bytes do not count.
    static uint32_t ofWholeWords(const uint8_t* bytes, uint64_t length);
};
