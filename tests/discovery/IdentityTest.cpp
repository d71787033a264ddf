// The identity check of a candidate font: head revision and Macintosh full
// name against an update source entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/OpenTypeManager.h"
#include "tests/support/TestBytes.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes headTable(uint32_t revision) {
    return testbytes::makeHead(revision);
}

// A name record with its string as text.
struct NameRecord {
    // The order is that of a record in the name table, so a row such as {3, 1, 0x409, 4, ...}
    // reads as Windows, Unicode, US English, full name.
    uint16_t platformID, encodingID, languageID, nameID;
    std::string text;
};

// Keeps the records in the order given. Several cases depend on that, because the first matching
// record decides.
Bytes nameTable(const std::vector<NameRecord>& records) {
    std::vector<testbytes::NameEntry> entries;
    for (const NameRecord& r : records) {
        entries.push_back(
            {r.platformID, r.encodingID, r.languageID, r.nameID, testbytes::text(r.text)});
    }
    return testbytes::makeName(entries);
}

// An sfnt file with the tables in the given directory order; numTables may
// claim more than there are.
Bytes font(const std::vector<testbytes::Table>& tables, const std::string& version = "OTTO",
           int numTablesExtra = 0) {
    Bytes out = testbytes::makeFont(tables, version);
    // The count is written over bytes 4 and 5, high byte first, after the font is built, so the
    // tables themselves stay intact. With two tables and 40000 extra it is 40002, or 0x9C42, and
    // the directory would need 640032 bytes that the file does not have.
    const auto numTables = static_cast<uint16_t>(tables.size() + numTablesExtra);
    out[4] = static_cast<uint8_t>(numTables >> 8);
    out[5] = static_cast<uint8_t>(numTables);
    return out;
}

// Revisions are 16.16 fixed-point numbers: 0x00018000 is 1 + 0x8000 / 65536 = 1.5. They can
// therefore be compared as plain unsigned integers.
constexpr uint32_t k1_0 = 0x00010000;
constexpr uint32_t k1_5 = 0x00018000;
constexpr uint32_t k2_0 = 0x00020000;
const std::string kName = "K-FNT Tokiwaza Pro R";

// Platform 1, encoding 0, language 0 and name ID 4: the Macintosh Roman English full name, the one
// record the identity check compares.
NameRecord macName(const std::string& text) {
    return {1, 0, 0, 4, text};
}

// Puts head first and name last. Tests that cut the end of the file to damage the name string, or
// compute where the name table starts, rely on this order.
Bytes simpleFont(uint32_t revision, const std::vector<NameRecord>& names) {
    return font({{"head", headTable(revision)}, {"name", nameTable(names)}});
}

// An empty optional makes an entry that lacks the name or the version. The paths are fixed and
// differ from the candidate's own file name, so the accepted cases also show that the file's name
// plays no part in the check.
UpdateSourceEntry entryFor(std::optional<std::string> name, std::optional<uint32_t> version) {
    UpdateSourceEntry entry;
    entry.fullpath = "/host/K-FNT-TokiwazaPro-R.dat";
    entry.fontfile = "K-FNT-TokiwazaPro-R.otf";
    entry.fontname = std::move(name);
    entry.version = version;
    return entry;
}

// One candidate and the entry it is held against; the text in what is printed when the answer is
// not the expected one.
struct IdentityCase {
    const char* what;
    Bytes bytes;
    UpdateSourceEntry entry;
    bool accepted;
};

class IdentityTest : public ::testing::Test {
  protected:
    // Runs the yes-or-no check and the one that gives a reason on the same bytes, so each case
    // tests both. The file is read back between them, before identify writes it again. The answer
    // is returned for the caller to compare with its own expectation.
    bool check(const Bytes& bytes, const UpdateSourceEntry& entry) {
        const std::string path = m_dir / "candidate.otf";
        testfiles::writeBytes(path, bytes);
        const bool accepted = OpenTypeManager().checkOpenTypeVersion(path, entry);
        EXPECT_EQ(testfiles::readBytes(path), bytes) << "the candidate is only read";
        // The check that tells why agrees with it on every candidate.
        EXPECT_EQ(identify(bytes, entry).reason == Reason::kAccepted, accepted);
        return accepted;
    }
    using Reason = OpenTypeManager::IdentityReason;
    // Writes the candidate to the same path as check, replacing the one before, and hands back the
    // reason together with the revision that was read.
    OpenTypeManager::Identity identify(const Bytes& bytes, const UpdateSourceEntry& entry) {
        const std::string path = m_dir / "candidate.otf";
        testfiles::writeBytes(path, bytes);
        return OpenTypeManager().identifyCandidate(path, entry);
    }
    TempDir m_dir;
};

// Most refused rows differ from an acceptable font in one respect, so a wrong answer points to the
// rule that broke.
TEST_F(IdentityTest, HandMadeCandidates) {
    const UpdateSourceEntry v1 = entryFor(kName, k1_0);
    Bytes trueType = simpleFont(k1_0, {macName(kName)});
    // The first four bytes become 00 01 00 00, the sfnt version of fonts with TrueType outlines.
    // Everything after them still fits the entry, so the version alone must cause the refusal.
    trueType[0] = 0;
    trueType[1] = 1;
    trueType[2] = 0;
    trueType[3] = 0;
    // The name table comes first here so that the cut falls in head and leaves the name whole.
    Bytes truncatedHead = font({{"name", nameTable({macName(kName)})}, {"head", headTable(k1_0)}});
    truncatedHead.resize(truncatedHead.size() - 4);  // head is last: 50 of its 54 bytes remain
    Bytes nameRunsOut = simpleFont(k1_0, {macName(kName)});
    nameRunsOut.resize(nameRunsOut.size() - 8);  // the last bytes of the string are gone
    // These two lengths stand on either side of the limit: a name of 254 bytes is still compared
    // in full, while one of 255 is refused even when the entry holds the same text.
    const std::string name254(254, 'K');
    const std::string name255(255, 'K');

    // A candidate passes when its revision is not above the entry's version and its name is equal
    // byte for byte: 0x00010000 passes against 1.0 and 0x00010001 does not. Read as signed,
    // 0x80000000 would be negative and slip under 0x7FFFFFFF. The junk after the zero byte is
    // given with length 5, the zero and four letters, so that the literal does not end early.
    const std::vector<IdentityCase> cases = {
        {"empty file", {}, v1, false},
        {"11 bytes", Bytes{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0}, v1, false},
        {"TrueType outlines", trueType, v1, false},
        {"revision equal", simpleFont(k1_0, {macName(kName)}), v1, true},
        {"revision one above", simpleFont(k1_0 + 1, {macName(kName)}), v1, false},
        {"2.0 against 1.5", simpleFont(k2_0, {macName(kName)}), entryFor(kName, k1_5), false},
        {"1.5 against 2.0", simpleFont(k1_5, {macName(kName)}), entryFor(kName, k2_0), true},
        {"revision above 0x7FFFFFFF compares unsigned", simpleFont(0x80000000u, {macName(kName)}),
         entryFor(kName, 0x7FFFFFFFu), false},
        {"entry without name and version", simpleFont(0, {macName(kName)}),
         entryFor(std::nullopt, std::nullopt), false},
        {"name record before head",
         font({{"name", nameTable({macName(kName)})}, {"head", headTable(k1_0)}}), v1, true},
        {"only the first Macintosh full name decides",
         simpleFont(k1_0, {macName("K-FNT Other"), macName(kName)}), v1, false},
        {"name only in a Windows record", simpleFont(k1_0, {{3, 1, 0x409, 4, kName}}), v1, false},
        {"Macintosh record of another encoding", simpleFont(k1_0, {{1, 1, 0, 4, kName}}), v1,
         false},
        {"other name IDs before the full name",
         simpleFont(k1_0, {{1, 0, 0, 1, "K-FNT"}, {3, 1, 0x409, 4, "x"}, macName(kName)}), v1,
         true},
        {"254-byte name compared whole", simpleFont(k1_0, {macName(name254)}),
         entryFor(name254, k1_0), true},
        {"254-byte name, entry one byte shorter", simpleFont(k1_0, {macName(name254)}),
         entryFor(name254.substr(1), k1_0), false},
        {"255-byte name refused", simpleFont(k1_0, {macName(name255)}), entryFor(name255, k1_0),
         false},
        {"text after a zero byte is not compared",
         simpleFont(k1_0, {macName(kName + std::string("\0junk", 5))}), v1, true},
        {"letter case differs", simpleFont(k1_0, {macName("K-FNT tokiwaza Pro R")}), v1, false},
        {"trailing space", simpleFont(k1_0, {macName(kName + " ")}), v1, false},
        {"name not UTF-8", simpleFont(k1_0, {macName("K-FNT \xFF\xFE")}),
         entryFor("K-FNT \xFF\xFE", k1_0), false},
        {"numTables beyond the file",
         font({{"head", headTable(k1_0)}, {"name", nameTable({macName(kName)})}}, "OTTO", 40000),
         v1, false},
        {"head table runs past the end", truncatedHead, v1, false},
        {"name string runs past the end", nameRunsOut, v1, false},
        {"no head table", font({{"name", nameTable({macName(kName)})}}), v1, false},
        {"no name table", font({{"head", headTable(k1_0)}}), v1, false},
        {"tag in another case",
         font({{"HEAD", headTable(k1_0)}, {"name", nameTable({macName(kName)})}}), v1, false},
        {"second head record decides when the first is refused",
         font({{"head", headTable(k2_0)},
               {"head", headTable(k1_0)},
               {"name", nameTable({macName(kName)})}}),
         v1, true},
    };
    for (const IdentityCase& c : cases) {
        EXPECT_EQ(check(c.bytes, c.entry), c.accepted) << c.what;
    }
}

// Why a candidate is refused, and the revision read on the way: a newer
// copy of the font is told apart from another font or a damaged file.
TEST_F(IdentityTest, TheReasonOfARefusalAndTheRevisionRead) {
    // All the rows are held against this one entry, so only the candidate's bytes change the
    // reason.
    const UpdateSourceEntry v1 = entryFor(kName, k1_0);
    Bytes truncatedHead = font({{"name", nameTable({macName(kName)})}, {"head", headTable(k1_0)}});
    truncatedHead.resize(truncatedHead.size() - 4);
    struct ReasonCase {
        const char* what;
        Bytes bytes;
        Reason reason;
        // Expected even when the candidate is refused, as long as a head table could be read. It
        // is empty when head is absent or cut off, or when the file is not OTTO.
        std::optional<uint32_t> revision;
    };
    // The name outranks the revision: a 2.0 font with another name is kOtherFont, and
    // kNewerRevision is kept for a font whose name fits. With two head tables the revision
    // reported is that of the one that fits, 1.0, and not of the first, 2.0.
    const std::vector<ReasonCase> cases = {
        {"accepted", simpleFont(k1_0, {macName(kName)}), Reason::kAccepted, k1_0},
        {"newer revision of the font", simpleFont(k2_0, {macName(kName)}), Reason::kNewerRevision,
         k2_0},
        {"newer revision of another font", simpleFont(k2_0, {macName("K-FNT Other")}),
         Reason::kOtherFont, k2_0},
        {"another font", simpleFont(k1_0, {macName("K-FNT Other")}), Reason::kOtherFont, k1_0},
        {"no Macintosh full name", simpleFont(k1_0, {{3, 1, 0x409, 4, kName}}),
         Reason::kNoFullName, k1_0},
        {"no head", font({{"name", nameTable({macName(kName)})}}), Reason::kNoHead, std::nullopt},
        {"head cut off", truncatedHead, Reason::kNoHead, std::nullopt},
        {"not OTTO", Bytes(64, 'x'), Reason::kNotCff, std::nullopt},
        {"the fitting head decides the revision",
         font({{"head", headTable(k2_0)},
               {"head", headTable(k1_0)},
               {"name", nameTable({macName(kName)})}}),
         Reason::kAccepted, k1_0},
    };
    for (const ReasonCase& c : cases) {
        const OpenTypeManager::Identity identity = identify(c.bytes, v1);
        EXPECT_EQ(identity.reason, c.reason) << c.what;
        EXPECT_EQ(identity.revision, c.revision) << c.what;
    }
    // One table and 40000 more are claimed, so the directory itself runs past the end. That has
    // its own reason, although the head record that is present would fit.
    EXPECT_EQ(identify(font({{"head", headTable(k1_0)}}, "OTTO", 40000), v1).reason,
              Reason::kDirectoryOutside);
    // Called directly, because identify would first create the file that has to be missing.
    EXPECT_EQ(OpenTypeManager().identifyCandidate(m_dir / "missing.otf", v1).reason,
              Reason::kUnreadable);
}

// Macintosh full names in other languages (11: Japanese) come before the
// English one in real fonts: they neither decide for nor against a candidate.
TEST_F(IdentityTest, OnlyTheEnglishMacintoshFullNameDecides) {
    const UpdateSourceEntry v1 = entryFor(kName, k1_0);
    EXPECT_TRUE(check(simpleFont(k1_0, {{1, 0, 11, 4, "K-FNT ときわざ Pro R"}, macName(kName)}), v1));
    // The Japanese record holds exactly the wanted name, so a check that ignored the language
    // would accept this font.
    EXPECT_FALSE(check(simpleFont(k1_0, {{1, 0, 11, 4, kName}, macName("K-FNT Other")}), v1));
    // Without an English record there is nothing to fall back on: the fitting Japanese name does
    // not count.
    EXPECT_FALSE(check(simpleFont(k1_0, {{1, 0, 11, 4, kName}}), v1));
}

TEST_F(IdentityTest, NameTableHeaderOrRecordsPastTheEndAreRefused) {
    Bytes bytes = simpleFont(k1_0, {macName(kName)});
    // The name table is last; claim more records than the file holds.
    const size_t nameOffset = 12 + 16 * 2 + 56;
    // Confirms that the offset is right before anything is overwritten: the low byte of the record
    // count must be 1.
    ASSERT_EQ(bytes[nameOffset + 3], 1);
    // The high byte of the count turns 1 into 0x1001, or 4097 records, at 12 bytes each far more
    // than the file holds.
    bytes[nameOffset + 2] = 0x10;
    EXPECT_FALSE(check(bytes, entryFor(kName, k1_0)));
    // A name directory record pointing at the very end of the file.
    Bytes atEnd = simpleFont(k1_0, {macName(kName)});
    // Two bytes before the end there is no room even for the 6-byte header of a name table.
    const uint32_t end = static_cast<uint32_t>(atEnd.size() - 2);
    // The name record is the second in the directory, at 12 + 16. Its offset field follows the tag
    // and the checksum, 8 bytes in, and is stored high byte first.
    atEnd[12 + 16 + 8] = static_cast<uint8_t>(end >> 24);
    atEnd[12 + 16 + 9] = static_cast<uint8_t>(end >> 16);
    atEnd[12 + 16 + 10] = static_cast<uint8_t>(end >> 8);
    atEnd[12 + 16 + 11] = static_cast<uint8_t>(end);
    EXPECT_FALSE(check(atEnd, entryFor(kName, k1_0)));
}

// A link to a font is examined as the font; a FIFO or a device under the
// name never is, and nothing waits on one. A large candidate is read only
// where its header, directory, head and name lie.
TEST_F(IdentityTest, LinksAreFollowedToRegularFilesAndCandidatesAreReadInParts) {
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so the watchdog
    // has to be running before the first check.
    const Watchdog watchdog(10, "the identity check of a FIFO or a link to one");
    // Counts the file reads that the last two expectations look at. It must be declared before the
    // scope that installs it, so that it outlives that scope.
    FakePlatform platform;
    ScopedPlatform scoped(platform);
    const UpdateSourceEntry v1 = entryFor(kName, k1_0);
    const std::string target = m_dir / "real.otf";
    testfiles::writeBytes(target, simpleFont(k1_0, {macName(kName)}));
    testfiles::makeSymlink(target, m_dir / "link.otf");
    ASSERT_EQ(::mkfifo((m_dir / "fifo.otf").c_str(), 0644), 0);
    testfiles::makeSymlink(m_dir / "fifo.otf", m_dir / "fifo-link.otf");
    testfiles::makeSymlink("/dev/zero", m_dir / "device-link.otf");
    EXPECT_TRUE(OpenTypeManager().checkOpenTypeVersion(m_dir / "link.otf", v1));
    EXPECT_FALSE(OpenTypeManager().checkOpenTypeVersion(m_dir / "fifo.otf", v1));
    EXPECT_FALSE(OpenTypeManager().checkOpenTypeVersion(m_dir / "fifo-link.otf", v1));
    EXPECT_FALSE(OpenTypeManager().checkOpenTypeVersion(m_dir / "device-link.otf", v1));

    // 1.5 GB on disk, a few kilobytes of it written: never held whole.
    const std::string large = m_dir / "large.otf";
    testfiles::writeBytes(large, simpleFont(k1_0, {macName(kName)}));
    // Growing the file with truncate leaves a hole that takes almost no disk space. The ll suffix
    // makes the shift 64 bits wide, which the 4 GB below needs, as that value does not fit in an
    // int.
    ASSERT_EQ(::truncate(large.c_str(), 1536ll << 20), 0);
    EXPECT_TRUE(OpenTypeManager().checkOpenTypeVersion(large, v1));
    // Above the 2 GB a font image may hold: refused from its size alone.
    ASSERT_EQ(::truncate(large.c_str(), 4ll << 30), 0);
    EXPECT_FALSE(OpenTypeManager().checkOpenTypeVersion(large, v1));
    // No whole-file read may happen in any of the checks above, and the partial reads of all of
    // them together must stay within 40.
    EXPECT_EQ(platform.calls(PlatformOp::ReadFile), 0);
    EXPECT_LE(platform.calls(PlatformOp::ReadFileAt), 8 * 5);
}

TEST_F(IdentityTest, MissingCandidateIsRefused) {
    EXPECT_FALSE(
        OpenTypeManager().checkOpenTypeVersion(m_dir / "missing.otf", entryFor(kName, k1_0)));
    // A folder in place of a font is refused in the same way as a missing file.
    EXPECT_FALSE(OpenTypeManager().checkOpenTypeVersion(m_dir.path(), entryFor(kName, k1_0)));
}

// The same check on font files from the fixtures, where the tables were not put together by this
// test.
TEST_F(IdentityTest, FixtureFonts) {
    struct FixtureCase {
        const char* fixture;
        const char* name;
        uint32_t version;
        bool accepted;
    };
    // Subtracting 1 from k1_0 gives 0x0000FFFF, the largest revision below 1.0, so the 1.000 font
    // is just too new for it. In the last row 0x0001199A is 1 + 6554 / 65536, about 1.1, which
    // lets the 1.100 font pass.
    const FixtureCase cases[] = {
        {"TokiwazaPro-R-1.000.otf", "K-FNT Tokiwaza Pro R", k1_0, true},
        {"TokiwazaPro-M-1.000.otf", "K-FNT Tokiwaza Pro M", k1_0, true},
        {"TokiwazaPro-B-1.000.otf", "K-FNT Tokiwaza Pro B", k1_0, true},
        {"TokiwazaPro-R-1.000.otf", "K-FNT Tokiwaza Pro M", k1_0, false},
        {"TokiwazaPro-R-1.000.otf", "K-FNT Tokiwaza Pro R", k1_0 - 1, false},
        // The newer revision (1.1) is not revised again by a sabun file made for 1.0.
        {"TokiwazaPro-R-1.100.otf", "K-FNT Tokiwaza Pro R", k1_0, false},
        {"TokiwazaPro-R-1.100.otf", "K-FNT Tokiwaza Pro R", 0x0001199A, true},
    };
    for (const FixtureCase& c : cases) {
        EXPECT_EQ(OpenTypeManager().checkOpenTypeVersion(testfiles::fixturePath(c.fixture),
                                                         entryFor(c.name, c.version)),
                  c.accepted)
            << c.fixture << " / " << c.name;
    }
}

}  // namespace
