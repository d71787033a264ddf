// The platform's memory for font images on Linux: a fresh image is zero and
// writable; a file is mapped read-only only where no other user can change
// it under the mapping, else read into a copy; only regular files are
// taken.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/LinuxPlatform.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Memory, AFreshImageIsZeroAndWritable) {
    LinuxPlatform platform;
    MemoryBlock image;
    ASSERT_TRUE(platform.allocateImage(image, 3 * 4096 + 5));
    ASSERT_EQ(image.size(), 3u * 4096 + 5);
    EXPECT_TRUE(image.isWritable());
    EXPECT_TRUE(std::all_of(image.data(), image.data() + image.size(), [](uint8_t b) { return b == 0; }));
    image.data()[image.size() - 1] = 7;
    image.release();
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.data(), nullptr);
}

TEST(Memory, MapsOnlyWhatNoOtherUserCanChange) {
    const Watchdog watchdog(10, "mapping a FIFO");
    LinuxPlatform platform;
    TempDir dir;
    Bytes data(10000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    testfiles::writeBytes(dir / "font", data);
    testfiles::writeBytes(dir / "empty", {});
    testfiles::makeSymlink(dir / "font", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    testfiles::makeSymlink("/dev/zero", dir / "device-link");
    testfiles::makeFolders(dir / "folder");

    struct Case {
        const char* name;
        mode_t mode;
        bool bOtherOwner;  // owned by nobody (only where the test runs as root)
        bool bTaken;
        bool bMapped;  // read-only mapping rather than a copy
    } cases[] = {
        {"font", 0644, false, true, true},
        {"link", 0644, false, true, true},  // a final link is followed, as readFile does
        {"font", 0600, false, true, true},
        {"font", 0664, false, true, false},  // the group may write
        {"font", 0646, false, true, false},  // anyone may write
        {"font", 0644, true, true, false},   // another user may write
        {"empty", 0644, false, true, false},
        {"fifo", 0644, false, false, false},
        {"device-link", 0644, false, false, false},
        {"folder", 0755, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode) +
                     (c.bOtherOwner ? " other owner" : ""));
        if (c.bOtherOwner && ::geteuid() != 0) {
            continue;
        }
        const std::string path = dir / c.name;
        if (std::string(c.name) == "font") {
            ASSERT_EQ(::chown(path.c_str(), c.bOtherOwner ? 65534 : ::geteuid(), ::getegid()), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        MemoryBlock block;
        ASSERT_EQ(platform.viewFile(path, block).ok(), c.bTaken);
        if (!c.bTaken) {
            continue;
        }
        const Bytes expected = std::string(c.name) == "empty" ? Bytes{} : data;
        EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), expected);
        if (!expected.empty()) {
            EXPECT_EQ(block.isWritable(), !c.bMapped);
        }
        // Letting go of the pages loses no byte, mapped or copied.
        block.dropResidentPages();
        EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), expected);
    }
}

}  // namespace
