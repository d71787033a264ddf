// Reading a file in parts on the Linux platform: only regular files are
// ever opened, a final link is followed only when asked and only to a
// regular file, and reads at an offset stay inside the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/LinuxPlatform.h"
#include "tests/support/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReadInParts, OpensOnlyRegularFilesAndFollowsALinkOnlyWhenAsked) {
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
        ASSERT_EQ(platform.openFileForReading(dir / c.name, c.bFollow, handle), c.bOpens);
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

}  // namespace
