// The host folder catalogue and the single discovery controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <thread>

#include "discovery/FontCheckCtrl.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"

namespace {

// A sabun file header as far as the quick check reads it: magic, the 32-byte
// font name field and the revision.
std::vector<uint8_t> sabunHeader(const std::vector<uint8_t>& nameField, uint32_t version,
                                 const char* magic = "SBDF", size_t size = 53) {
    std::vector<uint8_t> bytes(53, 0);
    std::memcpy(bytes.data(), magic, 4);
    std::copy_n(nameField.begin(), std::min<size_t>(nameField.size(), 32), bytes.begin() + 4);
    bytes[36] = static_cast<uint8_t>(version >> 24);
    bytes[37] = static_cast<uint8_t>(version >> 16);
    bytes[38] = static_cast<uint8_t>(version >> 8);
    bytes[39] = static_cast<uint8_t>(version);
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

class CatalogueTest : public ::testing::Test {
  protected:
    CatalogueTest() : m_scoped(m_platform) {
        m_platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        FontCheckCtrl::releaseFontCheckCtrl();
    }
    ~CatalogueTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }

    std::string host() const { return m_dir / "app/host"; }
    void addSabun(const std::string& name, const std::vector<uint8_t>& bytes) {
        testfiles::writeBytes(host() + "/" + name, bytes);
    }
    int hostListings() const {
        const std::vector<std::string> listed = m_platform.listedPaths();
        return static_cast<int>(std::count(listed.begin(), listed.end(), host()));
    }

    TempDir m_dir;
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
};

TEST_F(CatalogueTest, NoHostFolderGivesAnEmptyCatalogue) {
    FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    EXPECT_TRUE(ctrl->updateSourceEntries().empty());
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Sample.otf", "/x/K-FNT-Sample.otf"), nullptr);
    EXPECT_EQ(ctrl->getUpdateFontPath("/Library/Fonts/K-FNT-Sample.otf"), nullptr);
}

TEST_F(CatalogueTest, OnlyNamesHoldingTheMarkAndReadableSabunFilesGiveEntries) {
    const std::vector<uint8_t> good = sabunHeader(text("K-FNT Sample"), 0x00010000);
    addSabun(".DS_Store", good);        // no mark
    addSabun("ReadMe.txt", good);       // no mark
    addSabun("k-fnt-Lower.dat", good);  // mark in lower case
    addSabun("K-FNT-WrongMagic.dat", sabunHeader(text("x"), 1, "SBDG"));
    addSabun("K-FNT-Short.dat", sabunHeader(text("x"), 1, "SBDF", 39));
    testfiles::makeFolders(host() + "/K-FNT-Folder.dat");
    addSabun("K-FNT-Exactly40.dat", sabunHeader(text("x"), 1, "SBDF", 40));
    addSabun("old-K-FNT-Middle.dat", good);
    addSabun("K-FNT-NoExtension", good);
    addSabun("K-FNT-Two.new.dat", good);
    // A digest file beside a sabun file holds the mark but is no sabun file.
    addSabun("K-FNT-NoExtension.sha256",
             text("CFF  " + std::string(64, 'a') + "\nhead " + std::string(64, 'b') + "\n"));

    std::vector<std::string> fontfiles;
    for (const UpdateSourceEntry& entry :
         FontCheckCtrl::getFontCheckCtrl()->updateSourceEntries()) {
        fontfiles.push_back(entry.fontfile);
    }
    std::sort(fontfiles.begin(), fontfiles.end());
    EXPECT_EQ(fontfiles, (std::vector<std::string>{"K-FNT-Exactly40.otf", "K-FNT-NoExtension.otf",
                                                   "K-FNT-Two.new.otf", "old-K-FNT-Middle.otf"}));
}

TEST_F(CatalogueTest, EntryCarriesNameAndVersionFromTheHeader) {
    const std::string name32 = "K-FNT Tokiwaza Pro R 0123456789A";  // 32 bytes, no terminator
    ASSERT_EQ(name32.size(), 32u);
    addSabun("K-FNT-Full.dat", sabunHeader(text(name32), 0x0001199A));
    addSabun("K-FNT-Empty.dat", sabunHeader(text(std::string("\0abc", 4)), 0x00020000));
    addSabun("K-FNT-Bad.dat", sabunHeader({0x4B, 0xFF, 0xFE, 0x41}, 0x00010000));
    addSabun("K-FNT-Kana.dat", sabunHeader(text("K-FNT ときわざ"), 0x00018000));

    const FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    const UpdateSourceEntry* full = ctrl->getUpdateFontPath("/a/K-FNT-Full.otf");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->fullpath, host() + "/K-FNT-Full.dat");
    EXPECT_EQ(full->fontname, name32);
    EXPECT_EQ(full->version, 0x0001199Au);

    const UpdateSourceEntry* empty = ctrl->getUpdateFontPath("/a/K-FNT-Empty.otf");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->fontname, "");
    EXPECT_EQ(empty->version, 0x00020000u);

    // Not UTF-8: the entry is kept, without name and version.
    const UpdateSourceEntry* bad = ctrl->getUpdateFontPath("/a/K-FNT-Bad.otf");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->fontname.has_value());
    EXPECT_FALSE(bad->version.has_value());

    const UpdateSourceEntry* kana = ctrl->getUpdateFontPath("/a/K-FNT-Kana.otf");
    ASSERT_NE(kana, nullptr);
    EXPECT_EQ(kana->fontname, "K-FNT ときわざ");
}

TEST_F(CatalogueTest, LookupsCompareTheWholeNameExactly) {
    addSabun("K-FNT-Sample.dat", sabunHeader(text("K-FNT Sample"), 1));
    const FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    const UpdateSourceEntry* entry = ctrl->getUpdateFontPath("/Library/Fonts/K-FNT-Sample.otf");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fontfile, "K-FNT-Sample.otf");
    EXPECT_EQ(ctrl->getUpdateFontPath("/Library/Fonts/k-fnt-sample.otf"), nullptr);
    EXPECT_EQ(ctrl->getUpdateFontPath("/Library/Fonts/K-FNT-Sample.OTF"), nullptr);
    EXPECT_EQ(ctrl->getUpdateFontPath("/Library/Fonts/K-FNT-Sample.otf/"), entry);
    // The name form of the search: full-width letters compose to the entry's
    // name (NFKC), letter case still counts.
    EXPECT_EQ(ctrl->getUpdateFontPath("/x/K-FNT-\xEF\xBC\xB3"
                                      "ample.otf"),
              entry);
    EXPECT_EQ(ctrl->getUpdateFontPath("/x/K-FNT-\xEF\xBD\x93"
                                      "ample.otf"),
              nullptr);
    // The full path handed to IsUpdateFont plays no part.
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Sample.otf", "/nowhere/else.ttf"), entry);
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Sample.otf ", "/x/K-FNT-Sample.otf"), nullptr);
}

TEST_F(CatalogueTest, TwoSabunFilesWithOneStemGiveTwoEntriesAndTheFirstListedWins) {
    addSabun("K-FNT-Same.a", sabunHeader(text("first"), 1));
    addSabun("K-FNT-Same.b", sabunHeader(text("second"), 2));
    const FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    const std::vector<UpdateSourceEntry>& entries = ctrl->updateSourceEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fontfile, "K-FNT-Same.otf");
    EXPECT_EQ(entries[1].fontfile, "K-FNT-Same.otf");
    EXPECT_EQ(ctrl->getUpdateFontPath("/x/K-FNT-Same.otf"), &entries[0]);
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Same.otf", ""), &entries[0]);
}

TEST_F(CatalogueTest, OneControllerBuiltOnceForTwoThreadsAskingAtOnce) {
    addSabun("K-FNT-Sample.dat", sabunHeader(text("K-FNT Sample"), 1));
    // Slow the building down so that both threads are inside at once.
    for (int i = 0; i < 200; ++i) {
        addSabun("K-FNT-Pad-" + std::to_string(i) + ".dat", sabunHeader(text("pad"), 1));
    }
    for (int round = 0; round < 20; ++round) {
        FontCheckCtrl::releaseFontCheckCtrl();
        const int before = hostListings();
        std::latch start(3);
        FontCheckCtrl* seen[2] = {nullptr, nullptr};
        std::thread a([&] {
            start.arrive_and_wait();
            seen[0] = FontCheckCtrl::getFontCheckCtrl();
        });
        std::thread b([&] {
            start.arrive_and_wait();
            seen[1] = FontCheckCtrl::getFontCheckCtrl();
        });
        start.arrive_and_wait();
        a.join();
        b.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0], gFontCheckCtrlInstance.load());
        EXPECT_EQ(seen[0]->updateSourceEntries().size(), 201u);
        EXPECT_EQ(hostListings() - before, 1);
    }
}

TEST_F(CatalogueTest, SecondRequestBuildsNothingAndReleaseGivesAFreshController) {
    addSabun("K-FNT-One.dat", sabunHeader(text("one"), 1));
    FontCheckCtrl* first = FontCheckCtrl::getFontCheckCtrl();
    addSabun("K-FNT-Two.dat", sabunHeader(text("two"), 1));
    EXPECT_EQ(FontCheckCtrl::getFontCheckCtrl(), first);
    EXPECT_EQ(hostListings(), 1);
    EXPECT_EQ(first->updateSourceEntries().size(), 1u);  // not rebuilt while it lives

    FontCheckCtrl::releaseFontCheckCtrl();
    EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
    FontCheckCtrl::releaseFontCheckCtrl();  // nothing to release: no harm

    FontCheckCtrl* second = FontCheckCtrl::getFontCheckCtrl();
    EXPECT_EQ(second->updateSourceEntries().size(), 2u);
    EXPECT_TRUE(second->getUpdateFontArray().empty());
    EXPECT_EQ(second->folderCount(), 0);
    EXPECT_EQ(hostListings(), 2);
}

}  // namespace
