// Reading a file in parts on the Linux platform: only regular files are
// ever opened, a final link is followed only when asked and only to a
// regular file, and reads at an offset stay inside the file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReadInParts, OpensOnlyRegularFilesAndFollowsALinkOnlyWhenAsked) {
    const Watchdog watchdog(10, "opening a FIFO, a device or a link to one");
    LinuxPlatform platform;
    TempDir dir;
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    testfiles::writeBytes(dir / "file", data);
    testfiles::makeSymlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    testfiles::makeSymlink(dir / "fifo", dir / "fifo-link");
    testfiles::makeSymlink("/dev/zero", dir / "device-link");
    testfiles::makeSymlink(dir / "nowhere", dir / "dangling");
    testfiles::makeFolders(dir / "folder");
    testfiles::makeSymlink(dir / "folder", dir / "folder-link");

    struct Case {
        const char* name;
        bool bFollow;
        bool bOpens;
    } cases[] = {
        {"file", false, true},         {"file", true, true},
        {"link", false, false},        {"link", true, true},
        {"fifo", false, false},        {"fifo", true, false},
        {"fifo-link", true, false},    {"device-link", true, false},
        {"device-link", false, false}, {"dangling", true, false},
        {"folder", true, false},       {"folder-link", true, false},
        {"missing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.bFollow ? " (following)" : ""));
        // A handle that holds a file already: a failed open leaves it empty.
        Platform::FileHandle handle;
        ASSERT_TRUE(platform.openFileForReading(dir / "file", false, handle));
        ASSERT_EQ(platform.openFileForReading(dir / c.name, c.bFollow, handle).ok(), c.bOpens);
        if (!c.bOpens) {
            EXPECT_EQ(handle, Platform::kNoFile);
            continue;
        }
        uint64_t size = 0;
        EXPECT_TRUE(platform.openFileSize(handle, size));
        EXPECT_EQ(size, 100u);
        uint8_t part[5] = {};
        EXPECT_TRUE(platform.readFileAt(handle, 10, part, sizeof part));
        EXPECT_EQ(Bytes(part, part + 5), Bytes(data.begin() + 10, data.begin() + 15));
        EXPECT_TRUE(platform.readFileAt(handle, 95, part, 5));
        EXPECT_FALSE(platform.readFileAt(handle, 96, part, 5)) << "past the end";
        EXPECT_FALSE(platform.readFileAt(handle, UINT64_MAX - 1, part, 5)) << "offset wraps";
        EXPECT_TRUE(platform.readFileAt(handle, 100, part, 0));
        EXPECT_TRUE(handle.close());
    }
}

// What the seam puts in place of the name between the look and the open.
std::string gSwapIn;
std::string gSwapAt;

void swapName(int, const char*) {
    ::rename(gSwapIn.c_str(), gSwapAt.c_str());
}

// The file opened must be the regular file that was looked at: a name
// swapped between the look and the open, for another file, a FIFO or a
// link re-pointed, is refused after the open by the file's own fstat.
TEST(ReadInParts, TheFileOpenedIsTheFileExamined) {
    const Watchdog watchdog(10, "opening a FIFO swapped in after the look");
    LinuxPlatform platform;
    TempDir dir;
    struct Case {
        const char* what;
        const char* name;
        bool bFollow;
        void (*plant)(const TempDir& dir);  // what takes the name's place
    } cases[] = {
        {"another regular file", "file", false,
         [](const TempDir& d) { testfiles::writeText(d / "swap", "other"); }},
        {"a FIFO", "file", false,
         [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "swap").c_str(), 0644), 0); }},
        {"a link re-pointed", "link", true,
         [](const TempDir& d) { testfiles::makeSymlink(d / "other", d / "swap"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::writeText(dir / "file", "examined");
        testfiles::writeText(dir / "other", "other");
        ::unlink((dir / "link").c_str());
        testfiles::makeSymlink(dir / "file", dir / "link");
        c.plant(dir);
        gSwapIn = dir / "swap";
        gSwapAt = dir / c.name;
        LinuxFileAccess::setOpenSeam(swapName);
        Platform::FileHandle handle;
        const Status opened = platform.openFileForReading(dir / c.name, c.bFollow, handle);
        LinuxFileAccess::setOpenSeam(nullptr);
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(opened.cause(), Cause::refused(EINVAL, "fstat"));
        EXPECT_FALSE(testfiles::exists(dir / "swap")) << "the swap took place";
        ::unlink((dir / "file").c_str());
    }
}

}  // namespace
