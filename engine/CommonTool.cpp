/*
 * Rounds lengths up to 4 bytes, computes a run's overall percent and asks Platform about paths.
 */
#include "engine/CommonTool.h"

#include "platform/Platform.h"

int32_t CommonTool::byte4_chk(int32_t n) {
    return static_cast<int32_t>(roundUp4(static_cast<uint64_t>(n < 0 ? 0 : n)));
}

uint64_t CommonTool::roundUp4(uint64_t n) {
    return (n / 4 + (n % 4 != 0 ? 1 : 0)) * 4;
}

int32_t CommonTool::overallPercent(int32_t count, int32_t index, int32_t step) {
    if (count <= 0) {
        return step;
    }
    // Widened to 64 bits because index * 100 can pass INT32_MAX; index 1 of 3 at step 50 gives 33
    // + 16 = 49.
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
