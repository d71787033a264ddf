// The folder rule of the search asked of whole paths, as the update job asks
// it: the same answers as the walk gives one step at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "discovery/FontCheckCtrl.h"
#include "engine/SearchFolderRule.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"

namespace {

// The answer has to come from the two strings: the test creates none of these folders.
TEST(SearchFolderRuleTest, EntersFolderByPath) {
    // Three characters for "/d/" and 297 kana make exactly 300 UTF-16 units, though the path is
    // 894 bytes long. It is entered only if the limit counts units and not bytes.
    const std::string kana300 = "/d/" + [] {
        std::string s;
        for (int i = 0; i < 297; ++i) {
            s += "\xE3\x81\x82";  // one UTF-16 unit, three bytes
        }
        return s;
    }();
    struct PathCase {
        const char* volume;
        std::string folder;
        bool entered;
    };
    // A word also counts inside a longer name, as in TableOfContents or VolumesOld, and it bars
    // everything below that folder. The length limit is 300: "/d/" with 297 letters is entered,
    // with 298 it is 301 long and left out. The path with the byte 0xFF cannot be converted, so
    // its bytes are counted and the same limit applies.
    const PathCase cases[] = {
        {"/", "/", true},
        {"/", "/usr/share/fonts", true},
        {"/", "/Library/Frameworks", true},  // case-sensitive
        {"/", "/Library/Foo.framework", false},
        {"/", "/Library/Foo.framework/Fonts", false},
        {"/", "/Applications/Some.app/Fonts", false},
        {"/", "/Docs/TableOfContents/sub", false},
        {"/", "/b/Backups.backupdb/m", false},
        {"/", "/Data.application-support", false},
        {"/", "/Users/a/Volumes", false},
        {"/", "/Users/a/VolumesOld/x", false},
        {"/data", "/data/Volumes", true},  // only the startup volume's
        {"/data", "/data", true},
        {"/data", "/data2/fonts", false},  // not below the volume
        {"/data", "/other", false},
        // A volume whose own path holds a word: its top is listed, nothing below.
        {"/x/Contents", "/x/Contents", true},
        {"/x/Contents", "/x/Contents/fonts", false},
        // Only plain absolute paths.
        {"/", "usr/share", false},
        {"/", "/usr//share", false},
        {"/", "/usr/share/", false},
        {"/", "/usr/./share", false},
        {"/data", "/data/../etc", false},
        {"/data/", "/data/fonts", false},
        // The length limit on the folder's own full path.
        {"/d", "/d/" + std::string(297, 'a'), true},
        {"/d", "/d/" + std::string(298, 'a'), false},
        {"/d", kana300, true},
        {"/d", kana300 + "\xE3\x81\x82", false},
        {"/d", "/d/\xFF" + std::string(296, 'a'), true},  // not UTF-8: bytes
        {"/d", "/d/\xFF" + std::string(297, 'a'), false},
    };
    for (const PathCase& c : cases) {
        // The folder is cut to 60 bytes in the message because the paths at the length limit run
        // to hundreds.
        EXPECT_EQ(SearchFolderRule::entersFolder(c.volume, c.folder), c.entered)
            << c.volume << " " << c.folder.substr(0, 60);
    }
}

// The 20 bytes of the name start at offset 4, and the zero fill behind them ends the text. The
// name has no terminator of its own in the copy.
std::vector<uint8_t> sabunHeader() {
    std::vector<uint8_t> bytes(53, 0);
    std::memcpy(bytes.data(), "SBDF", 4);
    std::memcpy(bytes.data() + 4, "K-FNT Tokiwaza Pro R", 20);
    bytes[37] = 1;
    return bytes;
}

class SearchFolderRuleWalkTest : public ::testing::Test {
  protected:
    // The application path and the sabun file are set up before the shared controller is released,
    // so the one a test then asks for starts from them and not from an earlier test's state.
    SearchFolderRuleWalkTest() : m_scoped(m_platform) {
        m_platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        testfiles::writeBytes(m_dir / "app/host/K-FNT-Sample.dat", sabunHeader());
        FontCheckCtrl::releaseFontCheckCtrl();
    }
    // Runs before the members are destroyed, so the controller goes while the fake platform and
    // the folder still exist.
    ~SearchFolderRuleWalkTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }
    std::string volume() const { return m_dir / "vol"; }

    TempDir m_dir;
    // Must stay above m_scoped, which is constructed from it; members are built in the order they
    // are declared.
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
};

// Every folder of a tree: the walk lists it exactly when the rule, asked of
// its whole path, says the search enters it.
TEST_F(SearchFolderRuleWalkTest, WholePathAnswersAgreeWithTheWalk) {
    // Mixes folders the rule enters with ones it leaves out, each with something below, so that
    // both kinds of answer are compared at more than one depth.
    for (const char* relative :
         {"fonts/inner", "Some.app/Contents/Resources", "lib/Foo.framework/Fonts",
          "Library/Frameworks/Fonts", "docs/TableOfContents/deeper", "x/Backups.backupdb/y",
          "x/Data.application-support", "Volumes/inner", "a/b/c/d/e", "link-target/inner"}) {
        testfiles::makeFolders(volume() + "/" + relative);
    }
    testfiles::makeSymlink(volume() + "/link-target", volume() + "/link");
    std::string deep = volume();
    // Adds 41 characters per level until the path is at least 320 long. The chain thus crosses the
    // limit of 300, and its last folder must be left out for its length alone.
    while (deep.size() < 320) {
        deep += "/" + std::string(40, 'l');
        testfiles::makeFolders(deep);
    }

    FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    ASSERT_TRUE(ctrl->searchDirectorySub(volume(), false, nullptr, nullptr));
    const std::vector<std::string> listedPaths = m_platform.listedPaths();
    // A set, so the comparison below asks whether a folder was listed and not how many times.
    const std::set<std::string> listed(listedPaths.begin(), listedPaths.end());

    size_t entered = 0;
    size_t left = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(volume());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // The link test is needed because is_directory follows links and would take the link to
        // link-target for a folder. The iterator does not descend through links by default.
        if (it->is_symlink() || !it->is_directory()) {
            continue;
        }
        const std::string folder = it->path().string();
        const bool bEntered = SearchFolderRule::entersFolder(volume(), folder);
        EXPECT_EQ(bEntered, listed.count(folder) == 1) << folder;
        ++(bEntered ? entered : left);
    }
    // Guards against an empty agreement: both answers must have come up more than five times.
    EXPECT_GT(entered, 5u);
    EXPECT_GT(left, 5u);
}

TEST_F(SearchFolderRuleWalkTest, SearchEntersOnlySearchedVolumesOnTheirOwnFileSystem) {
    for (const char* relative : {"vol/fonts/inner", "vol/mounted/fonts", "vol/Some.app/fonts",
                                 "vol/link-target/fonts", "usb/fonts"}) {
        testfiles::makeFolders(m_dir / relative);
    }
    testfiles::makeSymlink(m_dir / "vol/link-target", m_dir / "vol/link");
    // Makes this folder report another device number, so it looks like a mount point although it
    // lies on the same disk as the rest.
    m_platform.setDevice("/vol/mounted", 0xDEAD);
    // The usb folder exists and breaks no name rule, so its refusal can come only from its volume.
    m_platform.setVolumes({{m_dir / "usb", true, true, false}, {volume(), false, false, false}});

    struct ReachCase {
        const char* folder;
        bool reached;
    };
    const ReachCase cases[] = {
        {"vol", true},
        {"vol/fonts/inner", true},
        {"vol/mounted/fonts", false},  // another file system on the way
        {"vol/Some.app/fonts", false},
        {"vol/link/fonts", false},  // never through a link
        {"vol/missing", false},
        {"usb/fonts", false},  // a removable volume is not searched
    };
    for (const ReachCase& c : cases) {
        EntryStatus reached;
        // Goes to the file system, unlike entersFolder: it must notice links, missing folders and
        // device changes on the way down.
        EXPECT_EQ(SearchFolderRule::searchEnters(Platform::instance(), m_dir / c.folder, reached), c.reached)
            << c.folder;
        if (c.reached) {
            struct stat st {};
            // The inode shows that the status handed back belongs to the folder asked for and not
            // to one of its parents. It is compared only when the folder was reached.
            ASSERT_EQ(::stat((m_dir / c.folder).c_str(), &st), 0);
            EXPECT_EQ(reached.inode, st.st_ino) << c.folder;
            EXPECT_EQ(reached.type, EntryType::Directory) << c.folder;
        }
    }
}

}  // namespace
