// The cause a failed platform call leaves behind (Platform::lastFailure), on
// real files: the system's error of the call that failed, or the error the
// platform chose for a refusal of its own.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `call`, which must fail, from a cleared cause; the cause it left.
SystemFailure causeOf(const std::function<bool()>& call) {
    // The cause is cleared first, so that an error left by an earlier call cannot pass for the one
    // this call should leave.
    Platform::clearFailure();
    // A call that succeeds by mistake gives error -1. No errno has that value, so the comparison
    // with the expected error fails and the message reads "succeeded: -1".
    if (call()) {
        return SystemFailure{-1, "succeeded"};
    }
    return Platform::lastFailure();
}

// Only a positive error goes through strerror. 0 (no cause noted) and -1 (the call succeeded) are
// no errno values and are printed as numbers.
std::string describe(const SystemFailure& failure) {
    return std::string(failure.call) + ": " +
           (failure.error > 0 ? std::strerror(failure.error) : std::to_string(failure.error));
}

class FailureCauseTest : public ::testing::Test {
  protected:
    LinuxPlatform m_platform;
    TempDir m_dir;
};

// Each row makes one platform call fail and checks both the error and the name of the system call
// blamed for it. All rows work on the same few entries in the temporary folder.
TEST_F(FailureCauseTest, WhatIsAtThePathNamesTheError) {
    testfiles::writeText(m_dir / "file", "x");
    testfiles::makeFolders(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    testfiles::makeSymlink(m_dir / "file", m_dir / "link");
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder));

    // The lambdas of the table capture these by reference and run only in the loop below, so they
    // have to be declared before the table and live as long as it.
    Bytes bytes;
    MemoryBlock block;
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::FileIdentity identity;
    bool bNameTaken = false;
    struct Case {
        const char* what;
        std::function<bool()> call;
        int error;
        const char* syscall;
    };
    // For a missing file the error is the system's own ENOENT. For a folder, a FIFO or an unwanted
    // link fstatat itself succeeds, and the platform chooses EISDIR, EINVAL or ELOOP after seeing
    // what is there. The cause still names fstatat, as the call that told it.
    const Case cases[] = {
        {"read a missing file", [&] { return m_platform.readFile(m_dir / "missing", bytes); },
         ENOENT, "fstatat"},
        {"read a folder", [&] { return m_platform.readFile(m_dir / "folder", bytes); }, EISDIR,
         "fstatat"},
        {"read a FIFO", [&] { return m_platform.readFile(m_dir / "fifo", bytes); }, EINVAL,
         "fstatat"},
        {"view a folder", [&] { return m_platform.viewFile(m_dir / "folder", block); }, EISDIR,
         "fstatat"},
        {"open a link not to be followed",
         [&] { return m_platform.openFileForReading(m_dir / "link", false, handle); }, ELOOP,
         "fstatat"},
        {"open a folder in a folder",
         [&] { return m_platform.openFileIn(folder, "folder", handle, identity); }, EISDIR,
         "fstatat"},
        {"create over a file",
         [&] { return m_platform.createNewFile(m_dir / "file", nullptr, 0, 0600, bNameTaken); },
         EEXIST, "open"},
        {"copy over a file",
         [&] {
             // The source is a readable regular file, so the taken target name is all that can
             // fail here.
             return m_platform.copyToNewFileIn(folder, "file", m_dir / "file", handle, bNameTaken);
         },
         EEXIST, "openat"},
        {"copy from a missing file",
         [&] {
             // Here the target name is free and the source is missing, so the error must come from
             // the source. The check after the loop makes sure that no "new" was left behind.
             return m_platform.copyToNewFileIn(folder, "new", m_dir / "missing", handle,
                                               bNameTaken);
         },
         ENOENT, "fstatat"},
        {"rename a missing file", [&] { return m_platform.renameIn(folder, "missing", "other"); },
         ENOENT, "renameat"},
        {"remove a folder", [&] { return m_platform.removeFileIn(folder, "folder"); }, EISDIR,
         "unlinkat"},
        {"list a file",
         [&] {
             DirectoryListing listing;
             return m_platform.listDirectory(m_dir / "file", false, listing);
         },
         ENOTDIR, "open"},
    };
    for (const Case& c : cases) {
        const SystemFailure failure = causeOf(c.call);
        EXPECT_EQ(failure.error, c.error) << c.what << " gave " << describe(failure);
        EXPECT_STREQ(failure.call, c.syscall) << c.what;
    }
    EXPECT_FALSE(testfiles::exists(m_dir / "new"));
    folder.close();
}

// As a second user: root's files and folders refuse it with the system's
// own EACCES, and a sticky folder keeps another's file with EPERM.
TEST_F(FailureCauseTest, PermissionAsASecondUser) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    // The second user has to pass through this folder. Without search permission on it, every path
    // below would give EACCES before the case under test is reached.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    testfiles::makeFolders(m_dir / "root-only");
    testfiles::writeText(m_dir / "root-only/file", "x");
    testfiles::writeText(m_dir / "secret", "x");
    // With 0600 on the file and an open folder above it, the second user can still stat the file.
    // The refusal therefore comes from openat, which is the call name compared at the end.
    ASSERT_EQ(::chmod((m_dir / "secret").c_str(), 0600), 0);
    testfiles::makeFolders(m_dir / "sticky");
    testfiles::writeText(m_dir / "sticky/file", "x");
    // Everyone may write in this folder, but the sticky bit lets only the owner of the file, the
    // owner of the folder or a privileged user remove an entry.
    ASSERT_EQ(::chmod((m_dir / "sticky").c_str(), 01777), 0);

    EXPECT_TRUE(testfiles::asUser(*user, [&] {
        LinuxPlatform platform;
        Bytes bytes;
        const SystemFailure secret =
            causeOf([&] { return platform.readFile(m_dir / "secret", bytes); });
        const SystemFailure deletable =
            causeOf([&] { return platform.isDeletableFile(m_dir / "root-only/file"); });
        Platform::FolderHandle folder = Platform::kNoFolder;
        if (!platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir / "root-only", folder)) {
            return false;
        }
        // Opening the folder needs no write permission on it, but removing an entry does. So the
        // folder opens and the refusal comes from unlinkat.
        const SystemFailure removed =
            causeOf([&] { return platform.removeFileIn(folder, "file"); });
        folder.close();
        Platform::FolderHandle sticky = Platform::kNoFolder;
        Platform::FileHandle file = Platform::kNoFile;
        Platform::FileIdentity identity;
        if (!platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir / "sticky", sticky) ||
            !platform.openFileIn(sticky, "file", file, identity)) {
            return false;
        }
        // The folder's mode would allow the removal; only the ownership rule of the sticky bit
        // forbids it, hence EPERM and not EACCES.
        const SystemFailure kept =
            causeOf([&] { return platform.isDeletableFileIn(sticky, file); });
        file.close();
        sticky.close();
        // All four causes come back as one bool. For the read and the removal the call's name
        // counts too; for the two may-delete questions only the error does.
        return secret.error == EACCES && std::strcmp(secret.call, "openat") == 0 &&
               deletable.error == EACCES && removed.error == EACCES &&
               std::strcmp(removed.call, "unlinkat") == 0 && kept.error == EPERM;
    }));
}

// A small tmpfs, as root: writing past its end says ENOSPC, and the same
// tmpfs mounted read-only says EROFS.
TEST_F(FailureCauseTest, FullAndReadOnlyVolumes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a tmpfs";
    }
    const std::string mountPoint = m_dir / "small";
    testfiles::makeFolders(mountPoint);
    // Even root may be refused a mount, for example in a container, so a failure here skips the
    // test instead of failing it.
    if (::mount("tokiwaza-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    // Unmounted however the test ends, before the folder goes.
    struct Unmount {
        std::string path;
        // MNT_DETACH takes the mount away even while something in it is in use. A folder that is
        // still a mount point could not be removed with the rest of the temporary tree.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // 1 << 20 is 1,048,576 bytes, sixteen times the 65,536 the volume holds, so the write runs out
    // of space partway.
    const Bytes big(1 << 20, 0x5A);
    // The source lies outside the small volume, so only the copy meets its limit.
    testfiles::writeBytes(m_dir / "source", big);
    bool bNameTaken = false;
    const SystemFailure full = causeOf([&] {
        return m_platform.createNewFile(mountPoint + "/new", big.data(), big.size(), 0600,
                                        bNameTaken);
    });
    EXPECT_EQ(full.error, ENOSPC) << describe(full);
    EXPECT_STREQ(full.call, "write");
    // The partly written file must be gone. A leftover would also take up the space and the name
    // that the later steps use.
    EXPECT_FALSE(testfiles::exists(mountPoint + "/new"));

    Platform::FolderHandle folder = Platform::kNoFolder;
    Platform::FileHandle handle = Platform::kNoFile;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, mountPoint, folder));
    const SystemFailure copied = causeOf([&] {
        return m_platform.copyToNewFileIn(folder, "copy", m_dir / "source", handle, bNameTaken);
    });
    EXPECT_EQ(copied.error, ENOSPC) << describe(copied);
    EXPECT_FALSE(testfiles::exists(mountPoint + "/copy"));
    folder.close();

    // A remount read-only fails with EBUSY while a file on the volume is open for writing, so this
    // step also relies on the failed copy having closed its new file.
    EXPECT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const SystemFailure readOnly = causeOf([&] {
        // One byte would fit, so lack of space cannot be the reason. The refusal comes when the
        // file is opened, before any write.
        return m_platform.createNewFile(mountPoint + "/new", big.data(), 1, 0600, bNameTaken);
    });
    EXPECT_EQ(readOnly.error, EROFS) << describe(readOnly);
    EXPECT_STREQ(readOnly.call, "open");
}

// The test platform notes the error a test chose for the failure it made,
// with the call the Linux platform would name; a hook's own calls do not
// replace it.
TEST(FakePlatformCauseTest, AnInjectedFailureNotesTheChosenError) {
    TempDir dir;
    testfiles::writeText(dir / "file", "x");
    FakePlatform platform;
    // The two injected errors differ from each other and from the ENOENT of the hook below, so
    // each check shows which failure was noted.
    platform.fail(PlatformOp::RenameIn, "other", EROFS);
    platform.fail(PlatformOp::SyncFile, "", ENOSPC);
    platform.beforeEachCall([&](PlatformOp, const std::string&) {
        Bytes bytes;
        // This leaves ENOENT behind each time the hook runs. The hook calls the platform it is
        // attached to, so it must not be run again for this inner call, or it would recurse
        // without end.
        platform.readFile(dir / "missing", bytes);
    });
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(platform.openFolderWithoutLinks(Platform::kNoFolder, dir.path(), folder));
    const SystemFailure renamed =
        causeOf([&] { return platform.renameIn(folder, "file", "other"); });
    EXPECT_EQ(renamed.error, EROFS);
    EXPECT_STREQ(renamed.call, "renameat");
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::FileIdentity identity;
    // The file still opens under its old name because the injected rename failure moved nothing.
    ASSERT_TRUE(platform.openFileIn(folder, "file", handle, identity));
    const SystemFailure synced = causeOf([&] { return platform.syncFile(handle); });
    EXPECT_EQ(synced.error, ENOSPC);
    EXPECT_STREQ(synced.call, "fsync");
    handle.close();
    folder.close();
}

}  // namespace
