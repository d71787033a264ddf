/*
 * Pins down the small helpers for rounding, table sums, progress percentages, message formatting
 * and path handling. Each test feeds fixed values to static functions, so the tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/CommonTool.h"
#include "engine/TableChecksum.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"

TEST(CommonTool, Byte4RoundsUpToAMultipleOfFour) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {13, 16}};
    for (auto [n, expected] : cases) {
        EXPECT_EQ(CommonTool::byte4_chk(n), expected) << n;
    }
    // The result needs more than 32 bits here; a 32-bit sum would wrap to 0.
    EXPECT_EQ(CommonTool::roundUp4(0xFFFFFFFFu), 0x100000000u);
}

TEST(TableChecksum, WrapsAndPadsWithZero) {
    const uint8_t wrap[] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    // 1 + 0xFFFFFFFF wraps to 0 modulo 2^32.
    EXPECT_EQ(TableChecksum::ofTable(wrap, 8), 0u);
    EXPECT_EQ(TableChecksum::ofTable(wrap, 0), 0u);
    // Five bytes sum two words; the bytes past the fifth count as zero.
    const uint8_t five[] = {0, 0, 0, 1, 0x80, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(TableChecksum::ofTable(five, 5), 0x80000001u);
    // The verification sum leaves the partial last word out.
    EXPECT_EQ(TableChecksum::ofWholeWords(five, 5), 1u);
    EXPECT_EQ(TableChecksum::ofWholeWords(five, 3), 0u);
}

TEST(CommonTool, OverallPercent) {
    struct Case {
        int32_t count, index, step, expected;
    } cases[] = {
        {1, 0, 55, 55}, {3, 1, 55, 51}, {3, 2, 100, 99}, {3, 0, 10, 3}, {2, 1, 100, 100},
        {0, 0, 40, 40},  // no run count: the step itself, never a division by zero
    };
    // The run's start and its share of the step are rounded down separately: 3, 1, 55 gives 33 +
    // 18 = 51, and 3, 2, 100 gives 66 + 33 = 99, where one division of 300 by 3 would give 100.
    for (const Case& c : cases) {
        EXPECT_EQ(CommonTool::overallPercent(c.count, c.index, c.step), c.expected)
            << c.count << "/" << c.index << "/" << c.step;
    }
}

TEST(TextFormat, ReplacesPlaceholdersInOrder) {
    EXPECT_EQ(TextFormat::format("%@の改訂をしています。", {"/a/b.otf"}),
              "/a/b.otfの改訂をしています。");
    EXPECT_EQ(TextFormat::format("%d of %ld: %@", {int64_t{2}, int64_t{3}, "x"}), "2 of 3: x");
    EXPECT_EQ(TextFormat::format("%ld%ld", {int64_t{1282000000}, int64_t{7}}), "12820000007");
    // A placeholder with no argument left becomes empty, so the space before it stays at the end.
    EXPECT_EQ(TextFormat::format("100%% %@ %@", {"a"}), "100% a %@");
}

TEST(PathTool, ComponentsAndExtensions) {
    EXPECT_EQ(PathTool::lastPathComponent("/Library/Fonts/K-FNT-Sample.otf"), "K-FNT-Sample.otf");
    EXPECT_EQ(PathTool::lastPathComponent("name"), "name");
    EXPECT_EQ(PathTool::lastPathComponent("/"), "/");
    EXPECT_EQ(PathTool::deletingLastPathComponent("/X/Y/App.app"), "/X/Y");
    EXPECT_EQ(PathTool::deletingLastPathComponent("/App"), "/");
    EXPECT_EQ(PathTool::appendingPathComponent("/X/Y", "host"), "/X/Y/host");
    EXPECT_EQ(PathTool::appendingPathComponent("/", "Library"), "/Library");
    EXPECT_EQ(PathTool::deletingPathExtension("K-FNT-Sample.new.dat"), "K-FNT-Sample.new");
    EXPECT_EQ(PathTool::deletingPathExtension("K-FNT-Sample"), "K-FNT-Sample");
    // The dot belongs to a directory name, so it does not start an extension.
    EXPECT_EQ(PathTool::deletingPathExtension("/a.b/K-FNT"), "/a.b/K-FNT");
    EXPECT_EQ(PathTool::appendingPathExtension("K-FNT-Sample", "otf"), "K-FNT-Sample.otf");
}
