// Numeric helpers used throughout the engine: 4-byte rounding and the
// overall progress percent. The word sums are TableChecksum's.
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

    // (index * 100) / count + step / count, each division truncated. A
    // count of 0 or less stands for a run of one font.
    static int32_t overallPercent(int32_t count, int32_t index, int32_t step);

    static bool fileDirectory(const std::string& path);
    static bool fileExist(const std::string& path);
};
