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
    // The buffer starts at 53 bytes whatever `size` says, so the writes below stay in bounds even
    // for a shorter file. A name under 32 bytes is followed by zeros, a longer one is cut.
    std::vector<uint8_t> bytes(53, 0);
    std::memcpy(bytes.data(), magic, 4);
    std::copy_n(nameField.begin(), std::min<size_t>(nameField.size(), 32), bytes.begin() + 4);
    // The revision is stored with its high byte first: 0x0001199A becomes 00 01 19 9A in bytes 36
    // to 39.
    bytes[36] = static_cast<uint8_t>(version >> 24);
    bytes[37] = static_cast<uint8_t>(version >> 16);
    bytes[38] = static_cast<uint8_t>(version >> 8);
    bytes[39] = static_cast<uint8_t>(version);
    // Cutting comes last, after every field is written. A size of 39 loses the revision's last
    // byte, while 40 just keeps it whole.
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
        // The controller is shared by the whole process, so one left by an earlier test would
        // still carry that test's catalogue. With it released, the first request in the test body
        // lists this fixture's host folder.
        FontCheckCtrl::releaseFontCheckCtrl();
    }
    // The destructor body runs before the members are destroyed, so the controller goes while the
    // platform and the folder still exist.
    ~CatalogueTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }

    std::string host() const { return m_dir / "app/host"; }
    void addSabun(const std::string& name, const std::vector<uint8_t>& bytes) {
        testfiles::writeBytes(host() + "/" + name, bytes);
    }
    // Each building of the catalogue lists the host folder once, so this count tells how many
    // times it was built. Listings of other paths are left out.
    int hostListings() const {
        const std::vector<std::string> listed = m_platform.listedPaths();
        return static_cast<int>(std::count(listed.begin(), listed.end(), host()));
    }

    TempDir m_dir;
    // Must stay declared before m_scoped, which is constructed from it and destroyed ahead of it.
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
    // A folder whose name fits in every respect still gives no entry.
    testfiles::makeFolders(host() + "/K-FNT-Folder.dat");
    addSabun("K-FNT-Exactly40.dat", sabunHeader(text("x"), 1, "SBDF", 40));
    // The mark may stand anywhere in the name, not just at its start.
    addSabun("old-K-FNT-Middle.dat", good);
    addSabun("K-FNT-NoExtension", good);
    // Only the last extension is exchanged for "otf", so the inner ".new" survives:
    // K-FNT-Two.new.dat stands for K-FNT-Two.new.otf. A name without an extension simply gains
    // one.
    addSabun("K-FNT-Two.new.dat", good);
    // A digest file beside a sabun file holds the mark but is no sabun file.
    addSabun("K-FNT-NoExtension.sha256",
             text("CFF  " + std::string(64, 'a') + "\nhead " + std::string(64, 'b') + "\n"));

    std::vector<std::string> fontfiles;
    for (const UpdateSourceEntry& entry :
         FontCheckCtrl::getFontCheckCtrl()->updateSourceEntries()) {
        fontfiles.push_back(entry.fontfile);
    }
    // Sorting makes the check independent of the catalogue's order. Capitals sort before small
    // letters, which puts "old-" last in the expected list.
    std::sort(fontfiles.begin(), fontfiles.end());
    EXPECT_EQ(fontfiles, (std::vector<std::string>{"K-FNT-Exactly40.otf", "K-FNT-NoExtension.otf",
                                                   "K-FNT-Two.new.otf", "old-K-FNT-Middle.otf"}));
}

TEST_F(CatalogueTest, EntryCarriesNameAndVersionFromTheHeader) {
    const std::string name32 = "K-FNT Tokiwaza Pro R 0123456789A";  // 32 bytes, no terminator
    ASSERT_EQ(name32.size(), 32u);
    addSabun("K-FNT-Full.dat", sabunHeader(text(name32), 0x0001199A));
    // The explicit length of 4 keeps the leading zero byte, which a plain literal would end at.
    // The name stops at that first zero, so it is present but empty, and the revision is still
    // read.
    addSabun("K-FNT-Empty.dat", sabunHeader(text(std::string("\0abc", 4)), 0x00020000));
    // 0xFF can never occur in UTF-8, so this name field cannot be decoded.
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
    // A missing name differs from the empty one above: here the optional itself holds nothing, and
    // the valid revision in the header is dropped along with the name.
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
    // A trailing slash does not change which component counts as the file name.
    EXPECT_EQ(ctrl->getUpdateFontPath("/Library/Fonts/K-FNT-Sample.otf/"), entry);
    // The name form of the search: full-width letters compose to the entry's
    // name (NFKC), letter case still counts.
    EXPECT_EQ(ctrl->getUpdateFontPath("/x/K-FNT-\xEF\xBC\xB3"
                                      "ample.otf"),
              entry);
    // These bytes are the full-width small s, so the name composes to K-FNT-sample.otf and misses
    // the capital S. The literal is split because a hex escape would otherwise swallow the "a"
    // that follows it.
    EXPECT_EQ(ctrl->getUpdateFontPath("/x/K-FNT-\xEF\xBD\x93"
                                      "ample.otf"),
              nullptr);
    // The full path handed to IsUpdateFont plays no part.
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Sample.otf", "/nowhere/else.ttf"), entry);
    // The name is not trimmed: one trailing space is enough to miss the entry.
    EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-Sample.otf ", "/x/K-FNT-Sample.otf"), nullptr);
}

// The real platform whose folder listings come in name order, or in the
// reverse of it.
class OrderedListingPlatform : public FakePlatform {
  public:
    // Sorted listings give a fixed starting order, so the reversed run is its exact opposite on
    // any file system.
    OrderedListingPlatform() { sortListings(true); }
    void reverseListings(bool reversed) { m_bReversed = reversed; }
    Status listDirectory(const std::string& path, bool followLink,
                         DirectoryListing& listing) override {
        const Status listed = FakePlatform::listDirectory(path, followLink, listing);
        if (m_bReversed) {
            DirectoryListing reversed;
            // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty
            // listing is skipped without the unsigned index wrapping.
            for (size_t i = listing.size(); i-- > 0;) {
                reversed.add(listing.name(i), listing.type(i));
            }
            listing = reversed;
        }
        return listed;
    }

  private:
    bool m_bReversed = false;
};

// Several sabun files for one font: the one named as the font with "dat" is
// taken, else none, whichever order the host folder lists them in.
TEST(CatalogueChoiceTest, OneSabunFilePerFontWhateverTheListingOrder) {
    struct ChoiceCase {
        const char* what;
        std::vector<std::string> valid;  // sabun files
        std::vector<std::string> junk;   // names with the mark that are no sabun file
        const char* taken;               // for K-FNT-X.otf; nullptr: no entry
        // File names expected in the competition report, in name order; empty when no competition
        // is to be reported.
        std::vector<std::string> competing;
    };
    const std::vector<std::string> strays = {"K-FNT-X.a", "K-FNT-X.b", "K-FNT-X.c", "K-FNT-X.d",
                                             "K-FNT-X.e", "K-FNT-X.f", "K-FNT-X.g"};
    std::vector<std::string> all = {"K-FNT-X.dat", "K-FNT-X.old"};
    all.insert(all.end(), strays.begin(), strays.end());
    // The report is expected in name order for both listing orders, so the expectation is sorted
    // once here.
    std::vector<std::string> allSorted = all;
    std::sort(allSorted.begin(), allSorted.end());
    // In the last case K-FNT-X.dat.old loses only ".old" and so stands for K-FNT-X.dat.otf. It
    // therefore does not compete for K-FNT-X.otf.
    const ChoiceCase cases[] = {
        {"the shipped name among a backup and strays", all, {}, "K-FNT-X.dat", allSorted},
        {"two without the shipped name", {"K-FNT-X.a", "K-FNT-X.b"}, {}, nullptr,
         {"K-FNT-X.a", "K-FNT-X.b"}},
        {"a backup alone", {"K-FNT-X.old"}, {}, "K-FNT-X.old", {}},
        {"a stray that is no sabun file does not compete", {"K-FNT-X.old"}, {"K-FNT-X.dat"},
         "K-FNT-X.old", {}},
        {"a second extension names another font", {"K-FNT-X.dat", "K-FNT-X.dat.old"}, {},
         "K-FNT-X.dat", {}},
    };
    for (const ChoiceCase& c : cases) {
        TempDir dir;
        for (const std::string& name : c.valid) {
            // Each file carries its own file name as the font name, so the fontname check below
            // shows which file's header was really read.
            testfiles::writeBytes(dir / ("app/host/" + name), sabunHeader(text(name), 1));
        }
        for (const std::string& name : c.junk) {
            testfiles::writeBytes(dir / ("app/host/" + name), text("not a sabun file"));
        }
        for (const bool bReversed : {false, true}) {
            OrderedListingPlatform platform;
            ScopedPlatform scoped(platform);
            platform.setApplicationPath(dir / "app/tokiwaza-update");
            platform.reverseListings(bReversed);
            // Without this the second pass would get the controller built from the first listing
            // order and prove nothing about the reversed one.
            FontCheckCtrl::releaseFontCheckCtrl();
            const FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
            const std::string why = std::string(c.what) + (bReversed ? ", reversed" : "");

            const UpdateSourceEntry* entry = ctrl->getUpdateFontPath("/fonts/K-FNT-X.otf");
            // Both lookups must agree, also when the answer is no entry at all.
            EXPECT_EQ(ctrl->IsUpdateFont("K-FNT-X.otf", ""), entry) << why;
            if (c.taken == nullptr) {
                EXPECT_EQ(entry, nullptr) << why;
            } else {
                ASSERT_NE(entry, nullptr) << why;
                EXPECT_EQ(entry->fullpath, dir / ("app/host/" + std::string(c.taken))) << why;
                EXPECT_EQ(entry->fontname, c.taken) << why;
            }
            const auto& competing = ctrl->competingSabunFiles();
            if (c.competing.empty()) {
                EXPECT_TRUE(competing.empty()) << why;
                continue;
            }
            ASSERT_EQ(competing.size(), 1u) << why;
            EXPECT_EQ(competing[0].fontfile, "K-FNT-X.otf") << why;
            std::vector<std::string> paths;
            for (const std::string& name : c.competing) {
                paths.push_back(dir / ("app/host/" + name));
            }
            EXPECT_EQ(competing[0].fullpaths, paths) << why;
            // A competition is reported even when nobody wins it: K-FNT-X.a and K-FNT-X.b are both
            // listed, with `taken` left empty.
            EXPECT_EQ(competing[0].taken.has_value(), c.taken != nullptr) << why;
        }
        FontCheckCtrl::releaseFontCheckCtrl();
    }
}

TEST_F(CatalogueTest, OneControllerBuiltOnceForTwoThreadsAskingAtOnce) {
    addSabun("K-FNT-Sample.dat", sabunHeader(text("K-FNT Sample"), 1));
    // Slow the building down so that both threads are inside at once.
    for (int i = 0; i < 200; ++i) {
        addSabun("K-FNT-Pad-" + std::to_string(i) + ".dat", sabunHeader(text("pad"), 1));
    }
    for (int round = 0; round < 20; ++round) {
        FontCheckCtrl::releaseFontCheckCtrl();
        // The platform's record of listings grows over all rounds, so each round is judged by the
        // difference.
        const int before = hostListings();
        // Three arrivals are needed, the two threads and this one, so neither thread asks before
        // both are running. A latch cannot be reset, hence a new one for each round.
        std::latch start(3);
        // Each thread writes only its own slot, and the slots are read after both joins, so they
        // need no lock.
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
        // 200 padding files and the sample: whichever thread built the catalogue, both see it
        // complete.
        EXPECT_EQ(seen[0]->updateSourceEntries().size(), 201u);
        // A single listing shows that the thread that came second did not build a catalogue and
        // throw it away.
        EXPECT_EQ(hostListings() - before, 1);
    }
}

TEST_F(CatalogueTest, SecondRequestBuildsNothingAndReleaseGivesAFreshController) {
    addSabun("K-FNT-One.dat", sabunHeader(text("one"), 1));
    FontCheckCtrl* first = FontCheckCtrl::getFontCheckCtrl();
    // Added after the catalogue was built, so it must stay unseen until the controller is
    // released.
    addSabun("K-FNT-Two.dat", sabunHeader(text("two"), 1));
    EXPECT_EQ(FontCheckCtrl::getFontCheckCtrl(), first);
    EXPECT_EQ(hostListings(), 1);
    EXPECT_EQ(first->updateSourceEntries().size(), 1u);  // not rebuilt while it lives

    FontCheckCtrl::releaseFontCheckCtrl();
    EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
    FontCheckCtrl::releaseFontCheckCtrl();  // nothing to release: no harm

    FontCheckCtrl* second = FontCheckCtrl::getFontCheckCtrl();
    // The fresh controller is recognised by its two entries rather than by its address, since a
    // new object may be placed where the old one was.
    EXPECT_EQ(second->updateSourceEntries().size(), 2u);
    EXPECT_TRUE(second->getUpdateFontArray().empty());
    EXPECT_EQ(second->folderCount(), 0);
    EXPECT_EQ(hostListings(), 2);
}

}  // namespace
