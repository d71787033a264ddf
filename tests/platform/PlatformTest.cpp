// The Linux platform: the metadata attribute, the volume tables, and the file
// services on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <optional>

#include "base/ByteOrder.h"
#include "platform/LinuxPlatform.h"
#include "platform/LinuxVolumes.h"
#include "platform/NetatalkMetadata.h"
#include "tests/support/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- Metadata attribute ---------------------------------------------------------

TEST(NetatalkMetadataTest, FreshAttributeHasTheNetatalkLayout) {
    const Bytes value = NetatalkMetadata::fresh();
    // The size is the sum of the layout: a 26-byte header, 8 entries of 12 bytes, which ends at
    // 122, and then the entry data without gaps up to 398 + 4 = 402.
    ASSERT_EQ(value.size(), 402u);
    EXPECT_EQ(be::load32(&value[0]), 0x00051607u);
    EXPECT_EQ(be::load32(&value[4]), 0x00020000u);
    EXPECT_EQ(Bytes(value.begin() + 8, value.begin() + 24), Bytes(16, 0));
    EXPECT_EQ(be::load16(&value[24]), 8u);
    // Each row is id, offset, length, and each offset is the previous offset plus the previous
    // length: 122 + 32 = 154, 154 + 200 = 354, 354 + 16 = 370. Changing one length moves all the
    // offsets after it, and the fixed positions used in the tests below with them.
    const uint32_t entries[8][3] = {
        {9, 122, 32},         {4, 154, 200},        {8, 354, 16},         {14, 370, 4},
        {0x80444556, 374, 8}, {0x80494E4F, 382, 8}, {0x8053594E, 390, 8}, {0x8053567E, 398, 4}};
    for (size_t i = 0; i < 8; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            // The entry table starts at 26, right after the 16-bit count at 24; entry i takes 12
            // bytes as three big-endian words. For i = 2, j = 1 this reads offset 26 + 24 + 4 =
            // 54, which must hold 354.
            EXPECT_EQ(be::load32(&value[26 + 12 * i + 4 * j]), entries[i][j]) << i << "," << j;
        }
    }
    EXPECT_EQ(be::load32(&value[362]), 0x80000000u);  // backup: never
    EXPECT_TRUE(NetatalkMetadata::isValid(value));
}

TEST(NetatalkMetadataTest, ChangesKeepTheOtherBytesOfAValidAttribute) {
    Bytes value = NetatalkMetadata::fresh();
    // The range begins just behind type and creator, which take 122 to 129, and ends where the
    // dates entry starts at 354. The cast keeps the low byte, so neighbouring bytes differ and a
    // shifted or cleared block would show.
    for (size_t i = 130; i < 354; ++i) {
        value[i] = static_cast<uint8_t>(i);  // Finder flags and comment
    }
    be::store32(&value[362], 0x12345678);  // a backup date
    // The expected value is taken after the filler and the backup date are in place, so the final
    // comparison covers all 402 bytes and not just the words the setters are meant to change.
    Bytes expected = value;
    NetatalkMetadata::setTypeCreator(value, 0x73666E74, 0x41544D43);
    // The dates go in as seconds since 1970 and are stored relative to 946684800, so these two
    // become 10 and -20. The second one checks that a date before that base is kept as a signed
    // number.
    ASSERT_TRUE(NetatalkMetadata::setDates(value, 946684800 + 10, 946684800 - 20));
    be::store32(&expected[122], 0x73666E74);
    be::store32(&expected[126], 0x41544D43);
    be::store32(&expected[354], 10);
    // As an unsigned word, -20 is 0xFFFFFFEC; the cast writes the two's complement pattern that
    // readDates has to sign-extend again.
    be::store32(&expected[358], static_cast<uint32_t>(-20));
    // setDates writes the modification date a second time into the last word of the dates entry,
    // at 366, and steps over the backup date at 362, which keeps 0x12345678.
    be::store32(&expected[366], static_cast<uint32_t>(-20));
    EXPECT_EQ(value, expected);

    int64_t creation = 0;
    int64_t modification = 0;
    // Reading adds the base back, and the negative offset must come out as an earlier date, not as
    // one about 136 years later.
    ASSERT_TRUE(NetatalkMetadata::readDates(value, creation, modification));
    EXPECT_EQ(creation, 946684800 + 10);
    EXPECT_EQ(modification, 946684800 - 20);
}

TEST(NetatalkMetadataTest, AnAttributeOfAnotherShapeIsReplacedAndDatesMustFit) {
    // One value is a byte too short, one a byte too long, and one has the right size but gets a
    // wrong magic below, so the size and the header are each shown to matter.
    for (Bytes broken : {Bytes(401, 0), Bytes(403, 0), NetatalkMetadata::fresh()}) {
        if (broken.size() == 402) {
            // Byte 3 is the low byte of the big-endian magic, so 0x00051607 turns into 0x00051608.
            broken[3] = 0x08;  // wrong magic
        }
        EXPECT_FALSE(NetatalkMetadata::isValid(broken));
        // A setter given an invalid attribute first replaces it with a fresh one and then writes
        // its fields; nothing of the old bytes is carried over.
        NetatalkMetadata::setTypeCreator(broken, 1, 2);
        Bytes expected = NetatalkMetadata::fresh();
        be::store32(&expected[122], 1);
        be::store32(&expected[126], 2);
        EXPECT_EQ(broken, expected);
    }
    Bytes value = NetatalkMetadata::fresh();
    // The offset from the base is exactly 0x80000000, one more than a signed 32-bit word can hold,
    // and the same pattern marks "never" in a fresh attribute. The other date gives -946684800,
    // which fits, so the refusal comes from the creation date alone.
    EXPECT_FALSE(NetatalkMetadata::setDates(value, 946684800 + 0x80000000LL, 0));
    // A refused call must leave the attribute as it was, with neither of the two dates written.
    EXPECT_EQ(value, NetatalkMetadata::fresh());
}

// An attribute of another writer is read by entry id, wherever its entries
// lie; one whose entry table points outside it is not trusted at all.
TEST(NetatalkMetadataTest, EntriesAreFoundByIdAndABrokenTableStartsFromZeros) {
    // Dates first, then FinderInfo, then an empty comment.
    Bytes other(26 + 3 * 12 + 16 + 32, 0);
    be::store32(&other[0], 0x00051607);
    be::store32(&other[4], 0x00020000);
    be::store16(&other[24], 3);
    // The data starts at 26 + 36 = 62, and FinderInfo follows at 62 + 16 = 78. The comment has
    // offset 110 and length 0, so it lies exactly at the end of the attribute, which must still
    // count as inside.
    const uint32_t entries[3][3] = {{8, 62, 16}, {9, 78, 32}, {4, 110, 0}};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            be::store32(&other[26 + 12 * i + 4 * j], entries[i][j]);
        }
    }
    be::store32(&other[62], 100);         // created
    be::store32(&other[66], 200);         // modified
    be::store32(&other[78], 0x54455854);  // type
    be::store32(&other[82], 0x74747874);  // creator
    uint32_t type = 0;
    uint32_t creator = 0;
    ASSERT_TRUE(NetatalkMetadata::readTypeCreator(other, type, creator));
    EXPECT_EQ(type, 0x54455854u);
    EXPECT_EQ(creator, 0x74747874u);
    // The result has the fixed layout of fresh(), with the data of the entries found by id copied
    // to their places there: type from 78 to 122, the dates from 62 to 354.
    const Bytes moved = NetatalkMetadata::startFrom(other);
    EXPECT_TRUE(NetatalkMetadata::isValid(moved));
    EXPECT_EQ(be::load32(&moved[122]), 0x54455854u);
    EXPECT_EQ(be::load32(&moved[354]), 100u);
    EXPECT_EQ(be::load32(&moved[358]), 200u);
    // The dates entry is taken over as a whole, so the zero of the source wins over the 0x80000000
    // that a fresh attribute has here.
    EXPECT_EQ(be::load32(&moved[362]), 0u);  // its backup date, as it was

    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool bIs16;
    };
    // The first case sets the FinderInfo length to 33, and 78 + 33 = 111 is one byte past 110. The
    // second moves the dates to 0xFFFFFFF0; adding the length 16 in 32 bits would wrap to 0 and
    // seem to fit. The third claims 200 entries, which need 26 + 2400 bytes.
    for (const Case& c : {Case{"entry past the end", 26 + 12 + 8, 33, false},
                          Case{"offset past the end", 26 + 4, 0xFFFFFFF0, false},
                          Case{"more entries than fit", 24, 200, true}}) {
        Bytes broken = other;
        if (c.bIs16) {
            be::store16(&broken[c.at], static_cast<uint16_t>(c.value));
        } else {
            be::store32(&broken[c.at], c.value);
        }
        // In the second case the FinderInfo entry itself is intact, and its type still must not be
        // read: one bad entry rules out the whole table.
        EXPECT_FALSE(NetatalkMetadata::readTypeCreator(broken, type, creator)) << c.what;
        EXPECT_EQ(NetatalkMetadata::startFrom(broken), NetatalkMetadata::fresh()) << c.what;
    }
}

// --- Volume tables --------------------------------------------------------------

TEST(LinuxVolumesTest, LocalVolumesFromTheMountTable) {
    const std::string filesystems =
        "nodev\tsysfs\nnodev\ttmpfs\nnodev\tproc\n\text4\nnodev\tfuse\n\tfuseblk\n\tvfat\n"
        "nodev\toverlay\n";
    // Lines marked nodev are dropped and the name after the tab is kept from the others. This is
    // why fuseblk counts as a block file system while fuse does not.
    const std::vector<std::string> block = LinuxVolumes::blockFileSystems(filesystems);
    EXPECT_EQ(block, (std::vector<std::string>{"ext4", "fuseblk", "vfat"}));

    // The fields used are major:minor, the root inside the file system, the mount point and, after
    // the lone dash, the type. The number of fields before the dash varies, as shared:5 on the
    // first /data line shows, so the type has to be found from the dash and not by a fixed
    // position.
    const std::string mountinfo =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "30 28 8:17 / /data rw shared:5 - ext4 /dev/sdb1 rw\n"
        "28 1 0:30 / / rw,relatime - overlay overlay rw\n"
        "31 28 8:17 /srv/share /mnt/bind rw - ext4 /dev/sdb1 rw\n"  // bind mount
        "32 28 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "33 28 0:41 / /home/a/remote rw - fuse.sshfs host:/ rw\n"
        "34 28 8:33 / /media/a/My\\040Disk rw - fuseblk /dev/sdc1 rw\n"
        "35 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "36 28 8:18 / /data rw - ext4 /dev/sdb2 rw\n";  // mounted over
    // A mount is kept if its type is in the block list and it shows the file system from its root.
    // The line with root /srv/share is therefore left out. The root mount "/" is listed although
    // overlay is not a block type.
    const std::vector<LinuxVolumes::Mount> volumes = LinuxVolumes::localVolumes(mountinfo, block);
    std::vector<std::string> paths;
    for (const auto& mount : volumes) {
        paths.push_back(mount.mountPath);
    }
    // The root comes first although it is third in the table; the others follow in table order,
    // not sorted. /data appears once, and \040 in a mount point is read as a space.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/data", "/media/a/My Disk", "/boot/efi"}));
    // Of two mounts on the same path the later one hides the earlier, so /data must carry 8:18
    // from the last line and not 8:17.
    EXPECT_EQ(volumes[1].major, 8u);
    EXPECT_EQ(volumes[1].minor, 18u);
    // A backslash with three octal digits becomes one byte: 040 is a space, 011 a tab and 134 a
    // backslash. 999 has no octal digits, so that sequence stays as it is.
    EXPECT_EQ(LinuxVolumes::unescape("a\\040b\\011c\\134d\\999"), "a b\tc\\d\\999");
}

TEST(LinuxVolumesTest, WhatCanBeUnmounted) {
    struct Case {
        const char* path;
        bool removable;
        bool unmountable;
    };
    // System places stay mounted even on a removable device, and places under /media and
    // /run/media can be unmounted even on a fixed one. For other paths such as /data the removable
    // flag decides. /mediafiles shows that the prefix must end at a slash.
    const Case cases[] = {
        {"/", true, false},
        {"/boot/efi", true, false},
        {"/home", false, false},
        {"/usr/local", false, false},
        {"/var", false, false},
        {"/data", false, false},
        {"/data", true, true},
        {"/media/a/disk", false, true},
        {"/run/media/a/disk", false, true},
        {"/mediafiles", false, false},
        {"/homework", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxVolumes::isUnmountable(c.path, c.removable), c.unmountable)
            << c.path << " removable " << c.removable;
    }
}

TEST(LinuxVolumesTest, RemovableFromTheDiskInSysfs) {
    TempDir sys;
    // Writes the removable flag the way sysfs does, as text with a line break, in the folder of
    // the whole disk.
    auto disk = [&](const std::string& device, const char* removable) {
        testfiles::makeFolders(sys / device);
        testfiles::writeText(sys / (device + "/removable"), removable);
    };
    // A partition folder lies inside its disk's folder and has a partition file but no removable
    // flag, so the answer must come from the parent. The link under dev/block is what leads from
    // major:minor to the device.
    auto partition = [&](const std::string& device, const std::string& number) {
        testfiles::makeFolders(sys / device);
        testfiles::writeText(sys / (device + "/partition"), "1\n");
        testfiles::makeFolders(sys / "dev/block");
        testfiles::makeSymlink(sys / device, sys / ("dev/block/" + number));
    };
    // This disk says 0 for removable; only the usb part of its path can make it count as
    // removable. The next one is the reverse, with flag 1 on an ordinary bus, and the third has
    // neither.
    disk("devices/pci0/usb2/2-1/2-1:1.0/host6/block/sdb", "0\n");
    partition("devices/pci0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1", "8:17");
    disk("devices/pci0/ata1/host0/block/sdc", "1\n");
    partition("devices/pci0/ata1/host0/block/sdc/sdc1", "8:33");
    disk("devices/pci0/ata2/host1/block/sda", "0\n");
    partition("devices/pci0/ata2/host1/block/sda/sda2", "8:2");
    disk("devices/pci0/fw0/fw0.0/block/sdd", "0\n");  // a FireWire disk, whole
    // The number points straight at the disk, which has no partition file, so the flag and the
    // path are looked up without going to a parent.
    testfiles::makeSymlink(sys / "devices/pci0/fw0/fw0.0/block/sdd", sys / "dev/block/8:48");

    EXPECT_TRUE(LinuxVolumes::isRemovableDevice(sys.path(), 8, 17));
    EXPECT_TRUE(LinuxVolumes::isRemovableDevice(sys.path(), 8, 33));
    EXPECT_FALSE(LinuxVolumes::isRemovableDevice(sys.path(), 8, 2));
    EXPECT_TRUE(LinuxVolumes::isRemovableDevice(sys.path(), 8, 48));
    EXPECT_FALSE(LinuxVolumes::isRemovableDevice(sys.path(), 0, 40));  // no block device
}

// --- File services on real files -------------------------------------------------

class LinuxPlatformTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own platform object
    // and its own folder.
    LinuxPlatform m_platform;
    TempDir m_dir;
};

TEST_F(LinuxPlatformTest, ListingGivesTypesAndTheFolderDevice) {
    testfiles::makeFolders(m_dir / "folder");
    testfiles::writeText(m_dir / "file", "x");
    testfiles::makeSymlink(m_dir / "folder", m_dir / "link");
    testfiles::writeText(m_dir / ".hidden", "x");

    DirectoryListing listing;
    // The flag says whether the folder path itself may be a link. It does not affect the entries:
    // a link inside the folder is listed as a link.
    ASSERT_TRUE(m_platform.listDirectory(m_dir.path(), true, listing));
    std::map<std::string, EntryType> seen;
    for (size_t i = 0; i < listing.size(); ++i) {
        seen[std::string(listing.name(i))] = listing.type(i);
    }
    // ext4, xfs, btrfs and tmpfs all give types; a file system that does not
    // says Unknown, which the search handles by asking.
    for (const auto& [name, expected] :
         std::map<std::string, EntryType>{{"folder", EntryType::Directory},
                                          {"file", EntryType::Regular},
                                          {"link", EntryType::Symlink},
                                          {".hidden", EntryType::Regular}}) {
        ASSERT_TRUE(seen.count(name)) << name;
        EXPECT_TRUE(seen[name] == expected || seen[name] == EntryType::Unknown) << name;
    }
    EXPECT_EQ(seen.size(), 4u);  // no "." or ".."
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.path().c_str(), &st), 0);
    EXPECT_EQ(listing.device(), static_cast<uint64_t>(st.st_dev));

    // The same listing object is used again on purpose: it still holds four entries, and a failed
    // call has to empty it instead of leaving the old result.
    EXPECT_FALSE(m_platform.listDirectory(m_dir / "link", false, listing));
    EXPECT_TRUE(listing.empty());
    EXPECT_TRUE(m_platform.listDirectory(m_dir / "link", true, listing));
    EXPECT_FALSE(m_platform.listDirectory(m_dir / "missing", true, listing));
    EXPECT_FALSE(m_platform.listDirectory(m_dir / "file", true, listing));
}

TEST_F(LinuxPlatformTest, NewFilesAreCreatedExclusivelyAndNeverThroughALink) {
    testfiles::writeText(m_dir / "victim", "keep");
    testfiles::makeSymlink(m_dir / "victim", m_dir / "planted");
    testfiles::makeSymlink(m_dir / "nowhere", m_dir / "dangling");
    const uint8_t data[] = {1, 2, 3};
    // The three names are a link to a file, a link to nothing and a file. Creation must fail for
    // each, since following the first would overwrite victim and following the second would create
    // nowhere.
    EXPECT_FALSE(m_platform.writeNewFile(m_dir / "planted", data, 3, 0600));
    EXPECT_FALSE(m_platform.writeNewFile(m_dir / "dangling", data, 3, 0600));
    EXPECT_FALSE(m_platform.writeNewFile(m_dir / "victim", data, 3, 0600));
    EXPECT_FALSE(testfiles::exists(m_dir / "nowhere"));
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder));
    Platform::FileHandle handle = Platform::kNoFile;
    bool bNameTaken = false;
    for (const char* name : {"planted", "dangling", "victim"}) {
        EXPECT_FALSE(m_platform.copyToNewFileIn(folder, name, m_dir / "victim", handle, bNameTaken))
            << name;
        // The flag separates a name already in use, where a caller can try another, from other
        // failures such as an unreadable source.
        EXPECT_TRUE(bNameTaken) << name;
    }
    EXPECT_EQ(handle, Platform::kNoFile);
    EXPECT_EQ(testfiles::readBytes(m_dir / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(m_platform.isSymbolicLink(m_dir / "planted"));
    // linkExists looks at the link itself, while fileExists follows it, so a dangling link exists
    // for one and not for the other.
    EXPECT_TRUE(m_platform.linkExists(m_dir / "dangling"));
    EXPECT_FALSE(m_platform.fileExists(m_dir / "dangling", nullptr));

    // A copy that cannot read its source leaves nothing behind, and neither
    // does a source that is a link.
    EXPECT_FALSE(m_platform.copyToNewFileIn(folder, "copy", m_dir.path(), handle, bNameTaken));
    EXPECT_FALSE(m_platform.copyToNewFileIn(folder, "copy", m_dir / "planted", handle, bNameTaken));
    // The loop above left the flag true, so this also shows that the copy resets it when the
    // failure has nothing to do with the name.
    EXPECT_FALSE(bNameTaken);
    EXPECT_FALSE(testfiles::exists(m_dir / "copy"));
    folder.close();
}

TEST_F(LinuxPlatformTest, CopyThenAttributesThroughTheDescriptor) {
    const Bytes font = testfiles::readBytes(testfiles::fixturePath("TokiwazaPro-R-1.000.otf"));
    testfiles::writeBytes(m_dir / "source", font);
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder));
    Platform::FileHandle handle = Platform::kNoFile;
    bool bNameTaken = false;
    ASSERT_TRUE(m_platform.copyToNewFileIn(folder, "copy", m_dir / "source", handle, bNameTaken));
    // The new file's handle does not depend on the folder handle; all the work below goes on after
    // the folder is closed.
    folder.close();
    struct stat st {};
    ASSERT_EQ(::fstat(handle.descriptor(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type. The copy starts
    // private to its owner and gets its final 0644 only later, through setPermissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(m_platform.syncFile(handle));

    int64_t date = 0;
    // localDate counts months from 1 and years in full, whereas std::tm counts months from 0 and
    // years from 1900, hence 7 and 110 below. Converting back with localtime_r keeps the check
    // valid in whatever time zone the test runs.
    ASSERT_TRUE(m_platform.localDate(2010, 8, 1, 0, 0, 0, date));
    std::tm calendar{};
    const std::time_t t = static_cast<std::time_t>(date);
    ASSERT_NE(::localtime_r(&t, &calendar), nullptr);
    EXPECT_EQ(calendar.tm_year, 110);
    EXPECT_EQ(calendar.tm_mon, 7);
    EXPECT_EQ(calendar.tm_mday, 1);
    EXPECT_EQ(calendar.tm_hour, 0);
    EXPECT_EQ(calendar.tm_min, 0);

    // An attribute left by netatalk keeps its other bytes.
    Bytes existing = NetatalkMetadata::fresh();
    // Byte 200 lies in the comment entry, 154 to 353, which neither setTypeCreator nor
    // setFileDates writes.
    existing[200] = 0x5A;
    // Some file systems refuse user attributes. The test then ends here as skipped, after the
    // checks on the copy and the date have already run.
    if (::fsetxattr(handle.descriptor(), NetatalkMetadata::kAttributeName, existing.data(), existing.size(),
                    0) != 0) {
        static_cast<void>(handle.close());
        GTEST_SKIP() << "no user extended attributes in " << m_dir.path();
    }
    EXPECT_TRUE(m_platform.setTypeCreator(handle, 0x73666E74, 0x41544D43));
    EXPECT_TRUE(m_platform.setPermissions(handle, 0644));
    EXPECT_TRUE(m_platform.setFileDates(handle, date, date));
    // The results are read back by path from here on, after the close, to show that they belong to
    // the file and not just to the open descriptor.
    EXPECT_TRUE(handle.close());

    uint32_t type = 0;
    uint32_t creator = 0;
    ASSERT_TRUE(m_platform.readTypeCreator(m_dir / "copy", type, creator));
    EXPECT_EQ(type, 0x73666E74u);
    EXPECT_EQ(creator, 0x41544D43u);
    int64_t creation = 0;
    int64_t modification = 0;
    ASSERT_TRUE(m_platform.readFileDates(m_dir / "copy", creation, modification));
    EXPECT_EQ(creation, date);
    EXPECT_EQ(modification, date);
    Bytes value(402);
    // getxattr returns the stored length, so 402 shows that the attribute neither grew nor shrank
    // under the two changes.
    ASSERT_EQ(::getxattr((m_dir / "copy").c_str(), NetatalkMetadata::kAttributeName, value.data(),
                         value.size()),
              402);
    EXPECT_EQ(value[200], 0x5A);

    ASSERT_EQ(::stat((m_dir / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // setFileDates sets the file's modification and access times as well as the dates in the
    // attribute.
    EXPECT_EQ(st.st_mtim.tv_sec, date);
    EXPECT_EQ(st.st_atim.tv_sec, date);
    EXPECT_EQ(testfiles::readBytes(m_dir / "copy"), font);

    FileAttributes attributes;
    ASSERT_TRUE(m_platform.fileAttributes(m_dir / "copy", attributes));
    EXPECT_EQ(attributes.permissions, 0644u);
    EXPECT_EQ(attributes.owner, static_cast<uint32_t>(::geteuid()));
}

TEST_F(LinuxPlatformTest, MayDeleteFollowsTheFolder) {
    testfiles::writeText(m_dir / "file", "x");
    EXPECT_TRUE(m_platform.isDeletableFile(m_dir / "file"));
    // A file that does not exist yet counts as deletable if its folder would allow it; without the
    // folder the answer is no.
    EXPECT_TRUE(m_platform.isDeletableFile(m_dir / "not-yet"));
    EXPECT_FALSE(m_platform.isDeletableFile(m_dir / "missing-folder/file"));
    // Root passes permission checks whatever the mode bits say, so the locked folder proves
    // something only for an ordinary user.
    if (::geteuid() != 0) {
        testfiles::makeFolders(m_dir / "locked");
        testfiles::writeText(m_dir / "locked/file", "x");
        // Mode 0555 takes write permission from the folder and leaves the file alone. On Linux,
        // removing a name is a change to the folder.
        ASSERT_EQ(::chmod((m_dir / "locked").c_str(), 0555), 0);
        EXPECT_FALSE(m_platform.isDeletableFile(m_dir / "locked/file"));
    }
}

// A pipe, a device or a terminal under a name the program opens never makes
// a call wait, and is never taken for a file: each call runs in a child
// under a watchdog, so that a call that blocks fails the test.
TEST_F(LinuxPlatformTest, NothingButARegularFileIsOpenedAndNothingWaits) {
    // Nobody writes to this pipe, so a plain blocking open for reading would wait without end.
    // /dev/zero fails differently: it opens at once, but a read up to its end would never finish.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    testfiles::makeSymlink(m_dir / "fifo", m_dir / "link-to-fifo");
    testfiles::makeSymlink("/dev/zero", m_dir / "link-to-zero");
    testfiles::makeFolders(m_dir / "folder");
    std::vector<std::string> names = {"fifo", "link-to-fifo", "link-to-zero", "folder"};
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test. grantpt and
    // unlockpt must succeed before the other side can be opened; where that is not possible, the
    // terminal case is left out.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0 &&
        ::ptsname(terminal) != nullptr) {
        testfiles::makeSymlink(::ptsname(terminal), m_dir / "link-to-tty");
        names.push_back("link-to-tty");
    }
    for (const std::string& name : names) {
        const std::string path = m_dir / name;
        // The exit code names the call that wrongly succeeded: 1 for reading by path, 3 for
        // opening in the folder, 4 for copying. 2 means the folder itself could not be opened.
        const int code = testfiles::inChildWithin(10, [&] {
            LinuxPlatform platform;
            Bytes bytes;
            if (platform.readFile(path, bytes)) {
                return 1;
            }
            Platform::FolderHandle folder = Platform::kNoFolder;
            Platform::FileHandle handle = Platform::kNoFile;
            Platform::FileIdentity identity;
            if (!platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder)) {
                return 2;
            }
            if (platform.openFileIn(folder, name, handle, identity)) {
                return 3;
            }
            bool bNameTaken = false;
            // Besides failing, the copy must not leave an empty target behind after finding that
            // its source is not a regular file.
            if (platform.copyToNewFileIn(folder, "copy", path, handle, bNameTaken) ||
                testfiles::exists(m_dir / "copy")) {
                return 4;
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << name << " (-1: the watchdog fired)";
    }
    // The master side stays open until the loop is over, because the terminal behind link-to-tty
    // exists only as long as it does.
    if (terminal >= 0) {
        ::close(terminal);
    }

    // A regular file reads; through a link only by path, never in a folder.
    testfiles::writeText(m_dir / "file", "abc");
    testfiles::makeSymlink(m_dir / "file", m_dir / "link-to-file");
    Bytes bytes;
    ASSERT_TRUE(m_platform.readFile(m_dir / "link-to-file", bytes));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
    testfiles::writeText(m_dir / "empty", "");
    // The vector still holds abc from the read before, so an empty result shows that readFile
    // replaces the content and that an empty file is a success.
    ASSERT_TRUE(m_platform.readFile(m_dir / "empty", bytes));
    EXPECT_TRUE(bytes.empty());
    Platform::FolderHandle folder = Platform::kNoFolder;
    ASSERT_TRUE(m_platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir.path(), folder));
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::FileIdentity identity;
    EXPECT_FALSE(m_platform.openFileIn(folder, "link-to-file", handle, identity));
    // On success the call also fills identity, which isSameFileIn later compares with whatever the
    // name stands for at that time.
    ASSERT_TRUE(m_platform.openFileIn(folder, "file", handle, identity));
    ASSERT_TRUE(m_platform.readOpenFile(handle, bytes));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(m_platform.isSameFileIn(folder, "file", identity));
    // link-to-file leads to the same file, but the name itself is a link, and in a folder links
    // are not followed.
    EXPECT_FALSE(m_platform.isSameFileIn(folder, "link-to-file", identity));
    static_cast<void>(handle.close());
    folder.close();
}

// A folder is opened only when no component of its path is a link, by
// openat2 and by the component walk alike.
TEST_F(LinuxPlatformTest, FoldersAreOpenedWithoutFollowingALink) {
    testfiles::makeFolders(m_dir / "real/sub");
    testfiles::writeText(m_dir / "real/sub/marker", "x");
    testfiles::makeSymlink(m_dir / "real", m_dir / "link");
    // This link is relative and stays inside real; it must be refused like one that leads
    // elsewhere.
    testfiles::makeSymlink("sub", m_dir / "real/link-to-sub");
    struct Case {
        std::string path;
        bool bOpens;
    };
    // Going up with ".." is allowed as long as no component is a link. A link is refused both in
    // the middle of a path and at its end, and a path to a regular file is refused because it is
    // no folder.
    const Case cases[] = {
        {m_dir / "real/sub", true},
        {m_dir / "real/../real/sub", true},
        {m_dir / "link/sub", false},
        {m_dir / "real/link-to-sub", false},
        {m_dir / "real/sub/marker", false},
        {m_dir / "missing", false},
    };
    // Both ways of resolving run through the same table, so a difference between them fails here.
    for (const auto resolve :
         {LinuxPlatform::FolderResolve::Openat2, LinuxPlatform::FolderResolve::ComponentByComponent}) {
        LinuxPlatform platform(resolve);
        for (const Case& c : cases) {
            Platform::FolderHandle folder = Platform::kNoFolder;
            EXPECT_EQ(platform.openFolderWithoutLinks(Platform::kNoFolder, c.path, folder).ok(),
                      c.bOpens)
                << c.path;
            if (c.bOpens) {
                // It is that folder: the marker is in it.
                Platform::FileHandle handle = Platform::kNoFile;
                Platform::FileIdentity identity;
                EXPECT_TRUE(platform.openFileIn(folder, "marker", handle, identity)) << c.path;
                static_cast<void>(handle.close());
                folder.close();
            }
        }
        // Relative to an opened folder, by the same rule.
        Platform::FolderHandle base = Platform::kNoFolder;
        ASSERT_TRUE(platform.openFolderWithoutLinks(Platform::kNoFolder, m_dir / "real", base));
        Platform::FolderHandle folder = Platform::kNoFolder;
        EXPECT_TRUE(platform.openFolderWithoutLinks(base, "sub", folder));
        folder.close();
        EXPECT_FALSE(platform.openFolderWithoutLinks(base, "link-to-sub", folder));
        // The path climbs out of base and then meets a link, so starting from an opened folder
        // does not loosen the rule.
        EXPECT_FALSE(platform.openFolderWithoutLinks(base, "../link/sub", folder));
        base.close();
    }
}

// May-delete answered from the opened folder and the open file, for a
// second user: the folder's permissions, and in a sticky folder who owns
// the file.
TEST_F(LinuxPlatformTest, MayDeleteInAnOpenedFolderForAnotherUser) {
    // Yields nothing when the test cannot act as another user; the chown calls below and the
    // change of user need root.
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    // The second user has to pass through this folder to reach the case folders, so it must be
    // open to others.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    struct Case {
        const char* folder;
        uint32_t mode;
        bool bUserOwnsFolder;
        bool bUserOwnsFile;
        bool bDeletable;
    };
    // In a plain folder write permission decides and the file's owner is irrelevant: root-folder
    // refuses the user's own file, shared allows root's. With the sticky bit, 01777, the user must
    // also own either the file or the folder.
    const Case cases[] = {
        {"root-folder", 0755, false, true, false},  {"own-folder", 0755, true, false, true},
        {"shared", 0777, false, false, true},       {"sticky-others", 01777, false, false, false},
        {"sticky-own-file", 01777, false, true, true}, {"sticky-own-folder", 01777, true, false, true},
    };
    for (const Case& c : cases) {
        const std::string folder = m_dir / c.folder;
        testfiles::makeFolders(folder);
        testfiles::writeText(folder + "/file", "x");
        // The mode is set explicitly because the umask may take bits away at creation; a mask of
        // 022, for example, would turn 0777 into 0755.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // Others may read the file, so opening it succeeds for the second user even where root
        // owns it, and the answer comes from isDeletableFileIn.
        ASSERT_EQ(::chmod((folder + "/file").c_str(), 0644), 0);
        if (c.bUserOwnsFolder) {
            ASSERT_EQ(::chown(folder.c_str(), user->uid, user->gid), 0);
        }
        if (c.bUserOwnsFile) {
            ASSERT_EQ(::chown((folder + "/file").c_str(), user->uid, user->gid), 0);
        }
        const bool bDeletable = testfiles::asUser(*user, [&] {
            LinuxPlatform platform;
            Platform::FolderHandle opened = Platform::kNoFolder;
            Platform::FileHandle file = Platform::kNoFile;
            Platform::FileIdentity identity;
            return platform.openFolderWithoutLinks(Platform::kNoFolder, folder, opened) &&
                   platform.openFileIn(opened, "file", file, identity) &&
                   platform.isDeletableFileIn(opened, file);
        });
        EXPECT_EQ(bDeletable, c.bDeletable) << c.folder;
    }
}

TEST_F(LinuxPlatformTest, PlacesAndVolumes) {
    const std::string application = m_platform.applicationPath();
    // The last path component is the name of the test program, so renaming that build target means
    // changing this string too.
    EXPECT_EQ(application.substr(application.rfind('/') + 1), "platform_tests");
    EXPECT_FALSE(m_platform.temporaryDirectory().empty());
    const std::vector<std::string> volumes = m_platform.mountedLocalVolumePaths();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0], "/");
    // Both flags start as true so that the false expected below must have been written by the
    // call. removable is not checked, since it depends on the machine.
    bool removable = true;
    bool unmountable = true;
    EXPECT_TRUE(m_platform.volumeInfo("/", removable, unmountable));
    EXPECT_FALSE(unmountable);
}

}  // namespace
