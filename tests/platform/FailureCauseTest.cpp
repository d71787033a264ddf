// The cause a failed platform call returns, on real files: the system's
// error of the call that failed, or, marked as the platform's own, the error
// it chose for a refusal.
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
#include "tests/support/Watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cause `call`, which must fail, returned.
Cause causeOf(const std::function<Status()>& call) {
    // A Status tests true on success. An unexpected success therefore becomes a cause with error
    // -1 and the call name "succeeded", which matches none of the errors the tests expect and
    // still reads clearly in a failure message.
    const Status status = call();
    return status ? Cause{CauseKind::kNone, -1, "succeeded", 0} : status.cause();
}

// Only a positive error goes through strerror. The -1 that causeOf gives for a success is printed
// as a number, so the text becomes "succeeded: -1".
std::string describe(const Cause& failure) {
    return std::string(failure.isOurs() ? "refused by " : "") + failure.call + ": " +
           (failure.error > 0 ? std::strerror(failure.error) : std::to_string(failure.error));
}

class FailureCauseTest : public ::testing::Test {
  protected:
    LinuxPlatform m_platform;
    TempDir m_dir;
};

TEST_F(FailureCauseTest, WhatIsAtThePathNamesTheError) {
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
    // A platform that opened before looking would hang, and the watchdog is there for that.
    const Watchdog watchdog(10, "reading a FIFO");
    // The content is exactly one byte, so offset 1 is already the end of the file; the read past
    // the end in the table depends on this length.
    testfiles::writeText(m_dir / "file", "x");
    testfiles::makeFolders(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    testfiles::makeSymlink(m_dir / "file", m_dir / "link");
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder));

    Bytes bytes;
    MemoryBlock block;
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::FileIdentity identity;
    bool bNameTaken = false;
    Platform::FileHandle file = Platform::kNoFile;
    // The identity of "file", which the table compares with the name "link". That link points to
    // the same file, so the ESTALE expected there holds only if the name itself is looked at;
    // following the link would find the same file and succeed.
    Platform::FileIdentity fileIdentity;
    // Opened before the table is built, because its cases use this handle and identity. If the
    // open failed they would test nothing, hence the ASSERT.
    ASSERT_TRUE(m_platform.openFileIn(folder, "file", file, fileIdentity));
    // Receives the one-byte read at offset 1. At the end of a file pread returns 0 and sets no
    // errno, so the ENODATA expected there has to be the platform's choice.
    uint8_t byte = 0;
    // kSystem: the kernel said so; kRefused: the platform looked and refused
    // before (or instead of) the call, naming the refusal by the errno that
    // fits it.
    struct Case {
        const char* what;
        // Runs when the loop reaches the case, not when the table is built.
        std::function<Status()> call;
        CauseKind kind;
        int error;
        // The name expected in the cause. For a refusal it is the call whose answer the platform
        // refused on: fstatat succeeds on a folder, and what it reports leads to EISDIR.
        const char* syscall;
    };
    // The lambdas capture by reference and share bytes, block, handle and bNameTaken. Each case is
    // expected to fail, so none should alter the tree for those after it.
    const Case cases[] = {
        {"read a missing file", [&] { return m_platform.readFile(m_dir / "missing", bytes); },
         CauseKind::kSystem, ENOENT, "fstatat"},
        {"read a folder", [&] { return m_platform.readFile(m_dir / "folder", bytes); },
         CauseKind::kRefused, EISDIR, "fstatat"},
        {"read a FIFO", [&] { return m_platform.readFile(m_dir / "fifo", bytes); },
         CauseKind::kRefused, EINVAL, "fstatat"},
        {"view a folder", [&] { return m_platform.viewFile(m_dir / "folder", block); },
         CauseKind::kRefused, EISDIR, "fstatat"},
        {"open a link not to be followed",
         [&] { return m_platform.openFileForReading(m_dir / "link", false, handle); },
         CauseKind::kRefused, ELOOP, "fstatat"},
        {"open a folder in a folder",
         [&] { return m_platform.openFileIn(folder, "folder", handle, identity); },
         CauseKind::kRefused, EISDIR, "fstatat"},
        {"read a link that is a file",
         [&] {
             // The kernel's readlinkat also answers EINVAL for a name that is no link, so the
             // error alone would not tell a refusal from a system error; the kind does.
             std::string target;
             return m_platform.readLinkIn(folder, "file", target);
         },
         CauseKind::kRefused, EINVAL, "readlinkat"},
        {"read past the end", [&] { return m_platform.readFileAt(file, 1, &byte, 1); },
         CauseKind::kRefused, ENODATA, "pread"},
        {"the name is another file now",
         [&] { return m_platform.isSameFileIn(folder, "link", fileIdentity); }, CauseKind::kRefused,
         ESTALE, "fstatat"},
        {"create over a file",
         [&] { return m_platform.createNewFile(m_dir / "file", nullptr, 0, 0600, bNameTaken); },
         CauseKind::kSystem, EEXIST, "open"},
        {"copy over a file",
         [&] {
             // Source and target are the same existing file. If the target were opened without
             // insisting on a new name, the copy would not fail with EEXIST and the case would
             // show it.
             return m_platform.copyToNewFileIn(folder, "file", m_dir / "file", handle, bNameTaken);
         },
         CauseKind::kSystem, EEXIST, "openat"},
        {"copy from a missing file",
         [&] {
             // The source is found missing at fstatat, and the check after the loop makes sure
             // that no empty "new" was left behind.
             return m_platform.copyToNewFileIn(folder, "new", m_dir / "missing", handle,
                                               bNameTaken);
         },
         CauseKind::kSystem, ENOENT, "fstatat"},
        {"rename a missing file", [&] { return m_platform.renameIn(folder, "missing", "other"); },
         CauseKind::kSystem, ENOENT, "renameat"},
        {"remove a folder", [&] { return m_platform.removeFileIn(folder, "folder"); },
         CauseKind::kSystem, EISDIR, "unlinkat"},
        {"list a file",
         [&] {
             DirectoryListing listing;
             // Opening a regular file succeeds unless a folder is demanded, so ENOTDIR from "open"
             // means the listing asks for a folder at the open itself.
             return m_platform.listDirectory(m_dir / "file", false, listing);
         },
         CauseKind::kSystem, ENOTDIR, "open"},
    };
    for (const Case& c : cases) {
        // Each call runs once, and kind, error and call name are all read from that one cause. The
        // checks are EXPECTs, so one wrong case does not hide the rest.
        const Cause failure = causeOf(c.call);
        EXPECT_EQ(failure.kind, c.kind) << c.what << " gave " << describe(failure);
        EXPECT_EQ(failure.error, c.error) << c.what << " gave " << describe(failure);
        EXPECT_STREQ(failure.call, c.syscall) << c.what;
    }
    static_cast<void>(file.close());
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
    // The second user must be able to pass through the temporary folder. Otherwise each path below
    // it would give EACCES for the wrong reason.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    // The second user must be able to open this folder but not write in it: the open below has to
    // succeed, and the removal after it has to fail.
    testfiles::makeFolders(m_dir / "root-only");
    testfiles::writeText(m_dir / "root-only/file", "x");
    testfiles::writeText(m_dir / "secret", "x");
    // Mode 0600 stops the opening, not the look at the file's metadata, which needs only search
    // permission on the folder. That is why the cause expected below names openat.
    ASSERT_EQ(::chmod((m_dir / "secret").c_str(), 0600), 0);
    testfiles::makeFolders(m_dir / "sticky");
    testfiles::writeText(m_dir / "sticky/file", "x");
    // Everyone may write in this folder, so plain permissions would allow the removal. Only the
    // sticky bit, which reserves it to the owner of the file or folder and to privileged users,
    // stands in the way.
    ASSERT_EQ(::chmod((m_dir / "sticky").c_str(), 01777), 0);

    // The lambda answers with a single bool, so a folder that cannot be opened and a wrong cause
    // show up as the same failed expectation.
    EXPECT_TRUE(testfiles::asUser(*user, [&] {
        LinuxPlatform platform;
        Bytes bytes;
        const Cause secret = causeOf([&] { return platform.readFile(m_dir / "secret", bytes); });
        // This only asks whether the file could be deleted; the removal of the same file is tried
        // further down. Both must end in EACCES.
        const Cause deletable =
            causeOf([&] { return platform.isDeletableFile(m_dir / "root-only/file"); });
        Platform::FolderHandle folder = Platform::kNoFolder;
        if (!platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir / "root-only", folder)) {
            return false;
        }
        const Cause removed = causeOf([&] { return platform.removeFileIn(folder, "file"); });
        folder.close();
        Platform::FolderHandle sticky = Platform::kNoFolder;
        Platform::FileHandle file = Platform::kNoFile;
        Platform::FileIdentity identity;
        if (!platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir / "sticky", sticky) ||
            !platform.openFileIn(sticky, "file", file, identity)) {
            return false;
        }
        const Cause kept = causeOf([&] { return platform.isDeletableFileIn(sticky, file); });
        static_cast<void>(file.close());
        sticky.close();
        // The kernel's EACCES is the kernel's; the sticky bit's EPERM is the
        // platform's own reading of the rule, before any unlink.
        return secret == Cause::system(EACCES, "openat") && deletable.error == EACCES &&
               deletable.kind == CauseKind::kSystem &&
               removed == Cause::system(EACCES, "unlinkat") && kept.error == EPERM &&
               kept.kind == CauseKind::kRefused;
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
    if (::mount("tokiwaza-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    // Unmounted however the test ends, before the folder goes.
    struct Unmount {
        std::string path;
        // MNT_DETACH detaches the mount even while a handle on it is still open, as can happen
        // when an ASSERT leaves the test early.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // 1 << 20 is 1,048,576 bytes, sixteen times the 65,536 the tmpfs holds, so the file can be
    // created but not written in full.
    const Bytes big(1 << 20, 0x5A);
    testfiles::writeBytes(m_dir / "source", big);
    bool bNameTaken = false;
    const Cause full = causeOf([&] {
        return m_platform.createNewFile(mountPoint + "/new", big.data(), big.size(), 0600,
                                        bNameTaken);
    });
    EXPECT_EQ(full.error, ENOSPC) << describe(full);
    EXPECT_STREQ(full.call, "write");
    // The failure comes after the file was created, so the platform has to remove the partial file
    // itself.
    EXPECT_FALSE(testfiles::exists(mountPoint + "/new"));

    Platform::FolderHandle folder = Platform::kNoFolder;
    Platform::FileHandle handle = Platform::kNoFile;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, mountPoint, folder));
    // The source lies outside the tmpfs, so reading it works and only the target runs out of room.
    // The error is checked here, but not which call met it.
    const Cause copied = causeOf([&] {
        return m_platform.copyToNewFileIn(folder, "copy", m_dir / "source", handle, bNameTaken);
    });
    EXPECT_EQ(copied.error, ENOSPC) << describe(copied);
    EXPECT_FALSE(testfiles::exists(mountPoint + "/copy"));
    folder.close();

    // The kernel refuses a read-only remount with EBUSY while a file on the volume is open for
    // writing, so this also needs both failed writes to have closed their files.
    EXPECT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const Cause readOnly = causeOf([&] {
        // A single byte would fit, so space cannot be the cause, and the failure must come at the
        // open, before any write.
        return m_platform.createNewFile(mountPoint + "/new", big.data(), 1, 0600, bNameTaken);
    });
    EXPECT_EQ(readOnly.error, EROFS) << describe(readOnly);
    EXPECT_STREQ(readOnly.call, "open");
}

// The metadata readers never answer zeros for a file they could not ask:
// a path where nothing is, a file system without user extended attributes
// (ramfs, as root) and a file without the attribute all fail with the cause.
TEST_F(FailureCauseTest, MetadataThatCannotBeReadIsAFailure) {
    // The values start at 1 so that a zero written by a failing reader would show; the two dates
    // are checked for this at the end.
    uint32_t type = 1;
    uint32_t creator = 1;
    int64_t creation = 1;
    int64_t modification = 1;
    const Cause missing =
        causeOf([&] { return m_platform.readTypeCreator(m_dir / "missing", type, creator); });
    EXPECT_EQ(missing, Cause::system(ENOENT, "getxattr")) << describe(missing);
    EXPECT_EQ(causeOf([&] {
                  return m_platform.readFileDates(m_dir / "missing", creation, modification);
              }),
              Cause::system(ENOENT, "getxattr"));

    testfiles::writeText(m_dir / "plain", "x");
    const Cause plain =
        causeOf([&] { return m_platform.readTypeCreator(m_dir / "plain", type, creator); });
    EXPECT_EQ(plain.kind, CauseKind::kSystem) << describe(plain);
    // Which error comes depends on the file system under the temporary folder: ENODATA where user
    // attributes are supported but this file has none, EOPNOTSUPP where they are not supported.
    EXPECT_TRUE(plain.error == ENODATA || plain.error == EOPNOTSUPP) << describe(plain);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a ramfs";
    }
    const std::string mountPoint = m_dir / "ram";
    testfiles::makeFolders(mountPoint);
    if (::mount("tokiwaza-test", mountPoint.c_str(), "ramfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount a ramfs: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    // The file exists, so the failure can only be about its attributes, and here EOPNOTSUPP alone
    // is accepted.
    testfiles::writeText(mountPoint + "/font", "x");
    const Cause ram = causeOf(
        [&] { return m_platform.readFileDates(mountPoint + "/font", creation, modification); });
    EXPECT_EQ(ram, Cause::system(EOPNOTSUPP, "getxattr")) << describe(ram);
    EXPECT_EQ(creation, 1) << "nothing is answered";
    EXPECT_EQ(modification, 1);
    ::unlink((mountPoint + "/font").c_str());
}

// The test platform returns the error a test chose for the failure it made,
// with the call the Linux platform would name; a hook's own calls do not
// change it.
TEST(FakePlatformCauseTest, AnInjectedFailureNotesTheChosenError) {
    TempDir dir;
    testfiles::writeText(dir / "file", "x");
    FakePlatform platform;
    // The failure is keyed by "other", the new name of the rename below, not by "file", the name
    // being renamed.
    platform.fail(PlatformOp::RenameIn, "other", EROFS);
    platform.fail(PlatformOp::SyncFile, "", ENOSPC);
    // The hook's read fails with an ENOENT of its own just before the injected failure, so a cause
    // taken from a shared last error would come out wrong. The hook calls the same platform, so it
    // ends only if calls made inside it do not start it again.
    platform.beforeEachCall([&](PlatformOp, const std::string&) {
        Bytes bytes;
        static_cast<void>(platform.readFile(dir / "missing", bytes));
    });
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(platform.openFolderWithoutLinks(Platform::kNoFolder, dir.path(), folder));
    const Cause renamed = causeOf([&] { return platform.renameIn(folder, "file", "other"); });
    EXPECT_EQ(renamed.error, EROFS);
    EXPECT_STREQ(renamed.call, "renameat");
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::FileIdentity identity;
    // The file still opens under its old name, so the injected failure took the place of the
    // rename instead of following a real one.
    ASSERT_TRUE(platform.openFileIn(folder, "file", handle, identity));
    const Cause synced = causeOf([&] { return platform.syncFile(handle); });
    EXPECT_EQ(synced.error, ENOSPC);
    EXPECT_STREQ(synced.call, "fsync");
    static_cast<void>(handle.close());
    folder.close();
}

}  // namespace
