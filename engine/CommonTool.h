// Numeric helpers used throughout the engine: 4-byte rounding, the table
// checksum, the verification sum and the overall progress percent.
#pragma once

#include <cstdint>
#include <string>

class CommonTool {
public:
    // n rounded up to the next multiple of 4; n is never negative and at
    // most INT32_MAX - 3.
    static int32_t byte4_chk(int32_t n);
    // The same rounding for any unsigned length, without overflow.
    static uint64_t roundUp4(uint64_t n);

    // OpenType table checksum: the big-endian words of `length` rounded up
    // to a multiple of 4, added modulo 2^32. The caller guarantees that the
    // rounded length is readable and that the bytes past `length` are zero.
    static uint32_t calcTableCheckSum(const uint8_t* bytes, uint32_t length);

    // Copies `length` bytes from `source` to `table` + `at` and returns, in
    // the same pass, the table checksum those bytes give at that place of a
    // table that is zero elsewhere (`table` lies on a word boundary). The
    // sums of runs that do not overlap add up to the checksum of the table
    // they make. Nothing outside the run is touched.
    static uint32_t copyWithCheckSum(uint8_t* table, uint32_t at, const uint8_t* source,
                                     uint32_t length);

    // Verification sum: only the floor(length / 4) whole words.
    static uint32_t calcVerifySum(const uint8_t* bytes, uint64_t length);

    // (index * 100) / count + step / count, each division truncated. A
    // count of 0 or less stands for a run of one font.
    static int32_t overallPercent(int32_t count, int32_t index, int32_t step);

    static bool fileDirectory(const std::string& path);
    static bool fileExist(const std::string& path);
};
