// The volume and folder search over temporary trees given to the controller
// as volumes.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "discovery/FontCheckCtrl.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr const char* kOlder = "TokiwazaPro-R-1.000.otf";
constexpr const char* kNewer = "TokiwazaPro-R-1.100.otf";
constexpr const char* kTarget = "K-FNT-Sample.otf";

std::vector<uint8_t> sabunHeader(const std::string& name, uint32_t version) {
    std::vector<uint8_t> bytes(53, 0);
    std::memcpy(bytes.data(), "SBDF", 4);
    std::memcpy(bytes.data() + 4, name.data(), std::min<size_t>(name.size(), 32));
    bytes[36] = static_cast<uint8_t>(version >> 24);
    bytes[37] = static_cast<uint8_t>(version >> 16);
    bytes[38] = static_cast<uint8_t>(version >> 8);
    bytes[39] = static_cast<uint8_t>(version);
    return bytes;
}

struct SearchRecorder {
    std::vector<std::string> reports;
    size_t stopAtReport = SIZE_MAX;  // 1-based; SIZE_MAX never stops

    static bool callback(const std::string& folder, void* userData) {
        auto* self = static_cast<SearchRecorder*>(userData);
        self->reports.push_back(folder);
        return self->reports.size() == self->stopAtReport;
    }
};

class SearchTest : public ::testing::Test {
  protected:
    SearchTest() : m_scoped(m_platform) {
        m_platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        // Two entries: the sample font, and one whose name sorts after the
        // folders of a tree.
        testfiles::writeBytes(m_dir / "app/host/K-FNT-Sample.dat",
                              sabunHeader("K-FNT Tokiwaza Pro R", 0x00010000));
        testfiles::writeBytes(m_dir / "app/host/m-K-FNT-Late.dat",
                              sabunHeader("K-FNT Tokiwaza Pro R", 0x00010000));
        FontCheckCtrl::releaseFontCheckCtrl();
        m_ctrl = FontCheckCtrl::getFontCheckCtrl();
    }
    ~SearchTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }

    // A font at `relative` below the volume folder.
    void font(const std::string& relative, const char* fixture = kOlder) {
        testfiles::copyFixture(fixture, volume() + "/" + relative);
    }
    std::string volume() const { return m_dir / "vol"; }

    std::vector<std::string> foundSorted() const {
        std::vector<std::string> found = m_ctrl->getUpdateFontArray();
        std::sort(found.begin(), found.end());
        return found;
    }
    bool wasRead(const std::string& path) const {
        const std::vector<std::string> read = m_platform.readPaths();
        return std::find(read.begin(), read.end(), path) != read.end();
    }

    TempDir m_dir;
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
    FontCheckCtrl* m_ctrl = nullptr;
};

TEST_F(SearchTest, FolderFiltersOnTheStartupVolumeAndOnOthers) {
    const std::vector<std::string> searched = {
        kTarget, std::string("Library/Fonts/") + kTarget,
        std::string("Library/Frameworks/") + kTarget,  // the test is case-sensitive
    };
    const std::vector<std::string> pruned = {
        std::string("Applications/Some.app/Contents/Resources/") + kTarget,
        std::string("Library/Foo.framework/") + kTarget,
        std::string("Docs/TableOfContents/sub/") + kTarget,
        std::string("Backups.backupdb/m/") + kTarget,
        std::string("Data.application-support/") + kTarget,  // holds ".app"
    };
    const std::vector<std::string> prunedOnRoot = {
        std::string("Users/a/Volumes/") + kTarget,
        std::string("Users/a/VolumesOld/") + kTarget,
    };
    for (const auto& list : {searched, pruned, prunedOnRoot}) {
        for (const std::string& relative : list) {
            font(relative);
        }
    }

    for (const bool rootFlag : {true, false}) {
        FontCheckCtrl::releaseFontCheckCtrl();
        m_ctrl = FontCheckCtrl::getFontCheckCtrl();
        SearchRecorder recorder;
        EXPECT_TRUE(
            m_ctrl->searchDirectorySub(volume(), rootFlag, SearchRecorder::callback, &recorder));
        std::vector<std::string> expected;
        for (const std::string& relative : searched) {
            expected.push_back(volume() + "/" + relative);
        }
        if (!rootFlag) {
            for (const std::string& relative : prunedOnRoot) {
                expected.push_back(volume() + "/" + relative);
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(foundSorted(), expected) << "root flag " << rootFlag;
        for (const std::string& relative : pruned) {
            EXPECT_FALSE(wasRead(volume() + "/" + relative)) << relative;
        }
    }
}

TEST_F(SearchTest, VolumePathHoldingAFilterWordSearchesOnlyItsTopFolder) {
    const std::string top = m_dir / "Contents-volume";
    testfiles::copyFixture(kOlder, top + "/" + kTarget);
    testfiles::copyFixture(kOlder, top + "/Fonts/" + kTarget);
    SearchRecorder recorder;
    EXPECT_TRUE(m_ctrl->searchDirectorySub(top, false, SearchRecorder::callback, &recorder));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(), std::vector<std::string>{top + "/" + kTarget});
    EXPECT_TRUE(recorder.reports.empty());
}

// Folders of exactly `units` UTF-16 code units below `base`, made of
// components of `filler` characters (each `fillerUnits` long).
std::string folderOfLength(const std::string& base, size_t units, const std::string& filler,
                           size_t fillerUnits) {
    std::string path = base;
    size_t length = base.size();  // the base is ASCII
    while (length < units) {
        const size_t room = units - length - 1;  // one unit for the '/'
        size_t count = std::min<size_t>(room / fillerUnits, 60);
        path += "/";
        ++length;
        if (count == 0 || (room - count * fillerUnits > 0 && room - count * fillerUnits < 2)) {
            // Finish with ASCII to land exactly.
            const size_t ascii = std::min<size_t>(room, 200);
            path += std::string(ascii, 'x');
            length += ascii;
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            path += filler;
        }
        length += count * fillerUnits;
    }
    return path;
}

TEST_F(SearchTest, FolderPathLengthLimitCountsUtf16CodeUnits) {
    struct LengthCase {
        const char* what;
        const char* filler;
        size_t fillerUnits;
        size_t units;
        bool searched;
    };
    const LengthCase cases[] = {
        {"ASCII, 300", "a", 1, 300, true},
        {"ASCII, 301", "a", 1, 301, false},
        {"kana (3 bytes, 1 unit), 300", "\xE3\x81\x82", 1, 300, true},
        {"kana, 301", "\xE3\x81\x82", 1, 301, false},
        {"beyond the BMP (4 bytes, 2 units), 300", "\xF0\x9F\x98\x80", 2, 300, true},
        {"beyond the BMP, 301", "\xF0\x9F\x98\x80", 2, 301, false},
        // A path that is not UTF-8 counts one unit per byte.
        {"not UTF-8, 300 bytes", "\xFF\xE3\x81\x82", 4, 300, true},
        {"not UTF-8, 301 bytes", "\xFF\xE3\x81\x82", 4, 301, false},
    };
    for (const LengthCase& c : cases) {
        TempDir dir;
        const std::string folder = folderOfLength(dir.path(), c.units, c.filler, c.fillerUnits);
        testfiles::makeFolders(folder);
        testfiles::copyFixture(kOlder, folder + "/" + kTarget);
        FontCheckCtrl::releaseFontCheckCtrl();
        m_ctrl = FontCheckCtrl::getFontCheckCtrl();
        EXPECT_TRUE(m_ctrl->searchDirectorySub(dir.path(), false, nullptr, nullptr));
        EXPECT_EQ(m_ctrl->getUpdateFontArray().size(), c.searched ? 1u : 0u) << c.what;
    }
    // A font file may have a longer path than a folder.
    TempDir dir;
    const std::string folder = folderOfLength(dir.path(), 300, "a", 1);
    const std::string longName = std::string(100, 'z') + kTarget;
    testfiles::writeBytes(m_dir / ("app/host/" + std::string(100, 'z') + "K-FNT-Sample.dat"),
                          sabunHeader("K-FNT Tokiwaza Pro R", 0x00010000));
    testfiles::copyFixture(kOlder, folder + "/" + longName);
    FontCheckCtrl::releaseFontCheckCtrl();
    m_ctrl = FontCheckCtrl::getFontCheckCtrl();
    EXPECT_TRUE(m_ctrl->searchDirectorySub(dir.path(), false, nullptr, nullptr));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(), std::vector<std::string>{folder + "/" + longName});
}

// Also with every listed type hidden (Unknown), as some file systems list:
// the search then learns each entry's kind through its folder.
TEST_F(SearchTest, LinksHardLinksNamesAndIdentity) {
    m_platform.sortListings(true);
    font(std::string("fonts/") + kTarget);
    font("linked/inside/" + std::string(kTarget));
    testfiles::makeSymlink(volume() + "/linked", volume() + "/link-to-folder");
    testfiles::copyFixture(kOlder, m_dir / (std::string("outside/") + kTarget));
    testfiles::makeFolders(volume() + "/links");
    testfiles::makeSymlink(m_dir / (std::string("outside/") + kTarget),
                           volume() + "/links/" + kTarget);
    testfiles::makeFolders(volume() + "/dangling");
    testfiles::makeSymlink(volume() + "/nowhere.otf", volume() + "/dangling/" + kTarget);
    // The file of fonts/ again, through a hard link and a symbolic link.
    testfiles::makeFolders(volume() + "/hard");
    testfiles::makeHardLink(volume() + "/fonts/" + kTarget, volume() + "/hard/" + kTarget);
    testfiles::makeFolders(volume() + "/zlinks");
    testfiles::makeSymlink(volume() + "/fonts/" + kTarget, volume() + "/zlinks/" + kTarget);
    font("upper/K-FNT-Sample.OTF");
    // Full-width "Ｓ": only the NFKC form names the entry.
    const std::string wide =
        "K-FNT-\xEF\xBC\xB3"
        "ample.otf";
    font("wide/" + wide);
    font(std::string("newer/") + kTarget, kNewer);  // refused by the identity check
    font("other/K-FNT-Unknown.otf");                // no catalogue entry

    for (const bool bHidden : {false, true}) {
        m_platform.hideEntryTypes(bHidden);
        FontCheckCtrl::releaseFontCheckCtrl();
        m_ctrl = FontCheckCtrl::getFontCheckCtrl();
        EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, nullptr, nullptr));
        // Each file once, at the first place the walk reaches it.
        EXPECT_EQ(m_ctrl->getUpdateFontArray(),
                  (std::vector<std::string>{
                      volume() + "/fonts/" + kTarget, volume() + "/linked/inside/" + kTarget,
                      volume() + "/links/" + kTarget, volume() + "/wide/" + wide}))
            << "types hidden " << bHidden;
        EXPECT_FALSE(wasRead(volume() + "/link-to-folder/inside/" + kTarget));
        EXPECT_FALSE(wasRead(volume() + "/upper/K-FNT-Sample.OTF"));
        EXPECT_FALSE(wasRead(volume() + "/other/K-FNT-Unknown.otf"));
    }
    // The update job looks the listed name up in the same form.
    const UpdateSourceEntry* entry = m_ctrl->getUpdateFontPath(volume() + "/wide/" + wide);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fontfile, kTarget);
}

// A FIFO or a device under a target name, or a link to one, would hold the
// search in open() for ever: none is ever handed to the identity check.
TEST_F(SearchTest, FifosDevicesAndLinksToThemAreNeverOpened) {
    const Watchdog watchdog(10, "the search over FIFOs, devices and links to them");
    font(std::string("fonts/") + kTarget);
    testfiles::makeFolders(volume() + "/fifo");
    ASSERT_EQ(::mkfifo((volume() + "/fifo/" + kTarget).c_str(), 0644), 0);
    testfiles::makeFolders(volume() + "/fifolink");
    testfiles::makeSymlink(volume() + "/fifo/" + kTarget, volume() + "/fifolink/" + kTarget);
    testfiles::makeFolders(volume() + "/devlink");
    testfiles::makeSymlink("/dev/null", volume() + "/devlink/" + kTarget);
    testfiles::makeFolders(volume() + "/device");
    // A device node of its own where the test may make one (as root).
    const bool bDevice =
        ::mknod((volume() + "/device/" + kTarget).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    for (const bool bHidden : {false, true}) {
        m_platform.hideEntryTypes(bHidden);
        FontCheckCtrl::releaseFontCheckCtrl();
        m_ctrl = FontCheckCtrl::getFontCheckCtrl();
        EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, nullptr, nullptr));
        EXPECT_EQ(m_ctrl->getUpdateFontArray(),
                  std::vector<std::string>{volume() + "/fonts/" + kTarget});
        for (const char* folder : {"fifo", "fifolink", "devlink", "device"}) {
            EXPECT_FALSE(wasRead(volume() + "/" + folder + "/" + kTarget))
                << folder << ", types hidden " << bHidden;
        }
    }
    if (!bDevice) {
        std::printf("(no device node of the test's own: not root)\n");
    }
}

// The same folder reached twice through bind mounts: a font folder bound
// beside itself, and the volume bound inside itself. Each font is listed
// once, at its first place.
TEST_F(SearchTest, BindMountedFolderListsEachFontOnce) {
    font(std::string("fonts/") + kTarget);
    testfiles::makeFolders(volume() + "/x-bound");
    testfiles::makeFolders(volume() + "/y-again/inside");
    struct Mounts {
        std::vector<std::string> points;
        ~Mounts() {
            for (auto it = points.rbegin(); it != points.rend(); ++it) {
                ::umount2(it->c_str(), MNT_DETACH);
            }
        }
        bool bind(const std::string& from, const std::string& to) {
            if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return false;
            }
            points.push_back(to);
            return true;
        }
    } mounts;
    if (!mounts.bind(volume() + "/fonts", volume() + "/x-bound")) {
        GTEST_SKIP() << "bind mounts need root: " << std::strerror(errno);
    }
    ASSERT_TRUE(mounts.bind(volume(), volume() + "/y-again/inside"));
    m_platform.sortListings(true);
    EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, nullptr, nullptr));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(),
              std::vector<std::string>{volume() + "/fonts/" + kTarget});
    // The walk did reach the font folder again, under both mounts.
    const std::vector<std::string> listed = m_platform.listedPaths();
    for (const char* again : {"/x-bound", "/y-again/inside/fonts"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), volume() + again), listed.end()) << again;
    }
}

// The search may wait long in the callback (a question to the user): the
// folder it reported is listed as it is after the answer. One that was
// removed meanwhile is skipped and not counted; what was put into one
// meanwhile is found.
TEST_F(SearchTest, FolderIsListedAfterItsReport) {
    m_platform.sortListings(true);
    font(std::string("a-removed/") + kTarget);
    testfiles::makeFolders(volume() + "/b-filled");
    struct Changer {
        std::string volume;
        std::vector<std::string> reports;
        static bool callback(const std::string& folder, void* userData) {
            auto* self = static_cast<Changer*>(userData);
            self->reports.push_back(folder);
            if (folder == self->volume + "/a-removed") {
                std::filesystem::remove_all(folder);
            } else if (folder == self->volume + "/b-filled") {
                testfiles::copyFixture(kOlder, folder + "/" + kTarget);
            }
            return false;
        }
    } changer{volume(), {}};
    EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, Changer::callback, &changer));
    // a-removed did not count: b-filled is entered at a count of 0 too.
    EXPECT_EQ(changer.reports,
              (std::vector<std::string>{volume() + "/a-removed", volume() + "/b-filled"}));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(),
              std::vector<std::string>{volume() + "/b-filled/" + kTarget});
    EXPECT_EQ(m_ctrl->folderCount(), 1);
}

TEST_F(SearchTest, FolderThatCannotBeListedIsEmptyAndCountsAsFinished) {
    m_platform.sortListings(true);
    m_platform.fail(PlatformOp::ListDirectory, "/vol/a-locked");
    font(std::string("a-locked/") + kTarget);
    font(std::string("b-open/") + kTarget);
    EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, nullptr, nullptr));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(),
              std::vector<std::string>{volume() + "/b-open/" + kTarget});
    EXPECT_EQ(m_ctrl->folderCount(), 2);
}

TEST_F(SearchTest, FolderOnAnotherDeviceIsLeftOut) {
    m_platform.sortListings(true);
    m_platform.setDevice("/vol/mounted", 0xDEAD);
    font(std::string("mounted/") + kTarget);
    font(std::string("mounted/deeper/") + kTarget);
    font(std::string("plain/") + kTarget);
    SearchRecorder recorder;
    EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, SearchRecorder::callback, &recorder));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(),
              std::vector<std::string>{volume() + "/plain/" + kTarget});
    // Left out before the progress report, and not counted.
    EXPECT_EQ(recorder.reports, std::vector<std::string>{volume() + "/plain"});
    EXPECT_EQ(m_ctrl->folderCount(), 1);
}

// /dev/shm is a file system of its own inside /dev on Linux: walking /dev
// never reaches a font placed there.
TEST_F(SearchTest, RealMountInsideAVolumeIsNotEntered) {
    struct stat dev {};
    struct stat shm {};
    if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no separate, writable /dev/shm";
    }
    char pattern[] = "/dev/shm/tokiwaza-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } cleanup{folder};
    testfiles::copyFixture(kOlder, folder + "/" + kTarget);

    EXPECT_TRUE(m_ctrl->searchDirectorySub("/dev", false, nullptr, nullptr));
    EXPECT_TRUE(m_ctrl->getUpdateFontArray().empty());
    EXPECT_TRUE(m_ctrl->searchDirectorySub(folder, false, nullptr, nullptr));
    EXPECT_EQ(m_ctrl->getUpdateFontArray(), std::vector<std::string>{folder + "/" + kTarget});
}

// A tree whose count passes 300 unseen: "a" with 300 empty folders, then
// b000 to b299. The first report is "a", and "a/s000" right after it (the
// count is still 0). When "a" finishes the count is 301, so the next report
// waits for 600: b299.
class ProgressRuleTest : public SearchTest {
  protected:
    ProgressRuleTest() {
        m_platform.sortListings(true);
        testfiles::copyFixture(kOlder, volume() + "/" + kTarget);
        for (int i = 0; i < 300; ++i) {
            testfiles::makeFolders(volume() + "/a/" + name("s", i));
            testfiles::makeFolders(volume() + "/" + name("b", i));
        }
        font(std::string("a/s005/") + kTarget);
        font(std::string("b100/") + kTarget);
        font(std::string("b299/") + kTarget);
        font("m-K-FNT-Late.otf");  // listed after every folder
    }
    static std::string name(const char* prefix, int i) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%03d", prefix, i);
        return text;
    }
};

TEST_F(ProgressRuleTest, ReportsFollowTheFinishedFolderCount) {
    SearchRecorder recorder;
    EXPECT_TRUE(m_ctrl->searchDirectorySub(volume(), false, SearchRecorder::callback, &recorder));
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{volume() + "/a", volume() + "/a/s000",
                                                          volume() + "/b299"}));
    EXPECT_EQ(m_ctrl->getUpdateFontArray().size(), 5u);
    EXPECT_EQ(m_ctrl->folderCount(), 1);  // b299 finished after the last report
}

TEST_F(ProgressRuleTest, StopAtTheFirstReportEndsBeforeAnyFolderIsEntered) {
    SearchRecorder recorder;
    recorder.stopAtReport = 1;
    EXPECT_FALSE(m_ctrl->searchDirectorySub(volume(), false, SearchRecorder::callback, &recorder));
    EXPECT_EQ(recorder.reports, std::vector<std::string>{volume() + "/a"});
    // Only the file listed ahead of the first folder was examined.
    EXPECT_EQ(m_ctrl->getUpdateFontArray(), std::vector<std::string>{volume() + "/" + kTarget});
}

TEST_F(ProgressRuleTest, StopLaterKeepsWhatWasFound) {
    SearchRecorder recorder;
    recorder.stopAtReport = 3;
    EXPECT_FALSE(m_ctrl->searchDirectorySub(volume(), false, SearchRecorder::callback, &recorder));
    EXPECT_EQ(recorder.reports.back(), volume() + "/b299");
    EXPECT_EQ(m_ctrl->getUpdateFontArray(),
              (std::vector<std::string>{volume() + "/" + kTarget, volume() + "/a/s005/" + kTarget,
                                        volume() + "/b100/" + kTarget}));
}

TEST_F(SearchTest, VolumesChosenByRemovableAndUnmountable) {
    for (const char* v : {"fixed", "usb", "media", "noinfo", "noinfo-removable", "second"}) {
        testfiles::makeFolders(m_dir / (std::string("volumes/") + v + "/first"));
    }
    const std::string base = m_dir / "volumes/";
    m_platform.setVolumes({
        {base + "fixed", false, false, false},
        {base + "usb", true, true, false},
        {base + "media", false, true, false},
        // The query's own failure does not decide; its answers do.
        {base + "noinfo", false, false, true},
        {base + "noinfo-removable", true, false, true},
        {base + "second", false, false, false},
    });
    SearchRecorder recorder;
    m_ctrl->searchOpenTypeFont(SearchRecorder::callback, &recorder);
    EXPECT_EQ(m_ctrl->volumeArray(),
              (std::vector<std::string>{base + "fixed", base + "noinfo", base + "second"}));
    // The first folder entered on every volume is reported.
    EXPECT_EQ(recorder.reports,
              (std::vector<std::string>{base + "fixed/first", base + "noinfo/first",
                                        base + "second/first"}));
}

TEST_F(SearchTest, StopEndsTheWholeSearchAndNoVolumeMeansNoReport) {
    testfiles::makeFolders(m_dir / "one/first");
    testfiles::copyFixture(kOlder, m_dir / "two/K-FNT-Sample.otf");
    m_platform.setVolumes(
        {{m_dir / "one", false, false, false}, {m_dir / "two", false, false, false}});
    SearchRecorder recorder;
    recorder.stopAtReport = 1;
    m_ctrl->searchOpenTypeFont(SearchRecorder::callback, &recorder);
    EXPECT_EQ(recorder.reports.size(), 1u);
    EXPECT_TRUE(m_ctrl->getUpdateFontArray().empty());  // the second volume was never searched

    FontCheckCtrl::releaseFontCheckCtrl();
    m_ctrl = FontCheckCtrl::getFontCheckCtrl();
    m_platform.setVolumes({{m_dir / "one", true, true, false}});
    SearchRecorder none;
    m_ctrl->searchOpenTypeFont(SearchRecorder::callback, &none);
    EXPECT_TRUE(m_ctrl->volumeArray().empty());
    EXPECT_TRUE(none.reports.empty());
    EXPECT_TRUE(m_ctrl->getUpdateFontArray().empty());
}

// The walking calls of the real platform: a subfolder opens only as a real
// folder of the parent, and an entry is examined without being opened.
TEST(FolderWalkTest, SubfolderOpensOnlyAsAFolderOfItsParent) {
    const Watchdog watchdog(10, "the walk's look at a FIFO");
    TempDir dir;
    testfiles::makeFolders(dir / "sub/inner");
    testfiles::writeText(dir / "sub/file", "x");
    testfiles::makeSymlink(dir / "sub", dir / "link");
    testfiles::writeText(dir / "file", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    LinuxPlatform platform;
    Platform::FolderHandle top = Platform::kNoFolder;
    EntryStatus topStatus;
    ASSERT_EQ(platform.openFolder(dir.path(), top, topStatus), Platform::FolderOpen::Opened);
    EXPECT_EQ(topStatus.type, EntryType::Directory);

    struct OpenCase {
        const char* name;
        Platform::FolderOpen expected;
    };
    const OpenCase cases[] = {
        {"sub", Platform::FolderOpen::Opened},   {"link", Platform::FolderOpen::Gone},
        {"file", Platform::FolderOpen::Gone},    {"pipe", Platform::FolderOpen::Gone},
        {"missing", Platform::FolderOpen::Gone}, {"..", Platform::FolderOpen::Gone},
        {".", Platform::FolderOpen::Gone},       {"sub/inner", Platform::FolderOpen::Gone},
        {"", Platform::FolderOpen::Gone},
    };
    for (const OpenCase& c : cases) {
        Platform::FolderHandle folder = Platform::kNoFolder;
        EntryStatus status;
        EXPECT_EQ(platform.openSubfolder(top, c.name, folder, status), c.expected) << c.name;
        EXPECT_EQ(folder != Platform::kNoFolder, c.expected == Platform::FolderOpen::Opened)
            << c.name;
        folder.close();
    }

    Platform::FolderHandle sub = Platform::kNoFolder;
    EntryStatus subStatus;
    ASSERT_EQ(platform.openSubfolder(top, "sub", sub, subStatus), Platform::FolderOpen::Opened);
    DirectoryListing listing;
    ASSERT_TRUE(platform.listFolder(sub, listing));
    std::map<std::string, EntryType> listed;
    for (size_t i = 0; i < listing.size(); ++i) {
        listed[std::string(listing.name(i))] = listing.type(i);
        EXPECT_EQ(std::strlen(listing.cName(i)), listing.name(i).size());
    }
    EXPECT_EQ(listed, (std::map<std::string, EntryType>{{"file", EntryType::Regular},
                                                        {"inner", EntryType::Directory}}));
    sub.close();

    // The FIFO is told apart without being opened (an open would wait here).
    EntryStatus status;
    ASSERT_TRUE(platform.entryStatus(top, "pipe", false, status));
    EXPECT_EQ(status.type, EntryType::Other);
    ASSERT_TRUE(platform.entryStatus(top, "link", false, status));
    EXPECT_EQ(status.type, EntryType::Symlink);
    ASSERT_TRUE(platform.entryStatus(top, "link", true, status));
    EXPECT_EQ(status.type, EntryType::Directory);
    EXPECT_EQ(std::make_pair(status.device, status.inode),
              std::make_pair(subStatus.device, subStatus.inode));
    EXPECT_FALSE(platform.entryStatus(top, "missing", false, status));
    top.close();
}

}  // namespace
