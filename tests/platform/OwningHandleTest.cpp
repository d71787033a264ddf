// File and folder handles own what they hold: each descriptor is closed once,
// through the platform that opened it, by the destructor, by a move-assign
// over it or by an explicit close.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <utility>

#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"

namespace {

// Whether the descriptor is open in this process.
bool isOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(OwningHandleTest, EachDescriptorClosesOnceThroughItsPlatform) {
    TempDir dir;
    testfiles::writeText(dir / "a", "a");
    testfiles::writeText(dir / "b", "b");
    FakePlatform platform;
    int first = -1;
    int second = -1;
    {
        Platform::FileHandle a;
        Platform::FileHandle b;
        ASSERT_TRUE(platform.openFileForReading(dir / "a", false, a));
        ASSERT_TRUE(platform.openFileForReading(dir / "b", false, b));
        first = a.descriptor();
        second = b.descriptor();

        Platform::FileHandle moved(std::move(a));
        EXPECT_FALSE(a.isOpen());
        EXPECT_EQ(moved.descriptor(), first);
        EXPECT_EQ(platform.calls(PlatformOp::CloseFile), 0);

        // Assigning over an open handle closes what it held.
        moved = std::move(b);
        EXPECT_EQ(platform.calls(PlatformOp::CloseFile), 1);
        EXPECT_FALSE(isOpenDescriptor(first));
        EXPECT_TRUE(isOpenDescriptor(second));
    }
    EXPECT_EQ(platform.calls(PlatformOp::CloseFile), 2) << "the moved-from handles close nothing";
    EXPECT_FALSE(isOpenDescriptor(second));

    // An explicit close tells the close's error, once; the destructor after
    // it closes nothing more.
    platform.fail(PlatformOp::CloseFile, "a", EIO);
    {
        Platform::FileHandle handle;
        ASSERT_TRUE(platform.openFileForReading(dir / "a", false, handle));
        EXPECT_EQ(handle.close().cause(), Cause::system(EIO, "close"));
        EXPECT_TRUE(handle == Platform::kNoFile);
        EXPECT_TRUE(handle.close());
    }
    EXPECT_EQ(platform.calls(PlatformOp::CloseFile), 3);

    {
        Platform::FolderHandle folder;
        ASSERT_TRUE(platform.openFolderWithoutLinks(Platform::kNoFolder, dir.path(), folder));
        Platform::FolderHandle other(std::move(folder));
        EXPECT_TRUE(other.isOpen());
    }
    EXPECT_EQ(platform.calls(PlatformOp::CloseFolder), 1);
}

}  // namespace
