// `sabun make`: round trips through the engine, the name table carried
// whole, unchanged tables passed as they are, and each refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "sabun/MakeSabunData.h"
#include "tests/support/SoundFont.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/sabun/SabunSelfCheck.h"
#include "tools/sabun/SfntFont.h"

using namespace testbytes;
using namespace tooltest;

namespace {

// A failed load is recorded as a test failure, but the object is returned all the same, as ASSERT
// cannot be used in a function that returns a value.
MakeSabunData loadFile(const std::string& path) {
    const Bytes file = readAll(path);
    MakeSabunData data;
    EXPECT_TRUE(data.loadSabunBytes(file.data(), file.size()));
    return data;
}

// Finds a record by its tag, compared with all four characters, so the outlines are asked for as
// "CFF " with its space. The result is nullptr when no record has the tag; otherwise it points at
// what recordAt refers to, so `data` must outlive it.
const SabunTagObject* recordFor(const MakeSabunData& data, const char* tag) {
    for (int32_t i = 0; i < data.recordCount(); ++i) {
        // Four characters of the tag and the closing zero.
        char name[5];
        data.recordAt(i).getTagName(name);
        if (std::strcmp(name, tag) == 0) {
            return &data.recordAt(i);
        }
    }
    return nullptr;
}


// Fills n bytes from a linear congruential generator, so the same seed gives the same bytes in
// every run. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after a
// few steps. For seed 7 the first state is 3429651764, after wrapping at 2^32, and the first byte
// 0x6C.
Bytes cffBytes(uint32_t seed, size_t n) {
    Bytes b(n);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1103515245 + 12345;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

// The images of an older font and its newer revision, the OLD and NEW that make takes.
struct Pair {
    Bytes oldFont;
    Bytes newFont;
};

// Builds a name table with the full name (ID 4) and the serial number (ID 13), each as a Macintosh
// and a Windows record. The rooms are the least lengths of the serial records in bytes, filled up
// with zeros: "room" with 32 gives four letters and 28 zeros. A room of 0 leaves the record as
// long as its serial.
Bytes nameWith(const std::string& serial, size_t macRoom, size_t winRoom,
               const std::string& fullName = "K-FNT Tokiwaza Pro R") {
    Bytes mac = text(serial);
    // The larger of the two lengths is taken, so a small room never cuts the serial.
    mac.resize(std::max(macRoom, mac.size()), 0);
    Bytes win = utf16(serial);
    win.resize(std::max(winRoom, win.size()), 0);
    return makeName({{1, 0, 0, 4, text(fullName)},
                     {1, 0, 0, 13, mac},
                     {3, 1, 0x409, 4, utf16(fullName)},
                     {3, 1, 0x409, 13, win}});
}

// A hand-made pair: the name table comes before the outlines, so a longer
// serial in an installed copy moves every later table.
Pair handMadePair(const std::string& serial = "SN-0001") {
    // One glyph whose charstring is 5000 bytes; the new revision inserts 40.
    const Bytes glyph = cffBytes(7, 5000);
    Bytes glyphNew = glyph;
    // The insertion sits in the middle, so 2500 unchanged bytes stay on either side of it for the
    // instructions to copy.
    glyphNew.insert(glyphNew.begin() + 2500, 40, 0x77);
    Pair p;
    p.oldFont = makeFont({{"head", makeHead(0x00010000)},
                          {"name", nameWith(serial, 0, 0)},
                          {"CFF ", hardening::makeCffWithCharStrings({glyph})},
                          {"post", text("post, the same in both")},
                          {"maxp", hardening::makeMaxp(1)}});
    // The revision must be above the old one or make refuses the pair. The serial records have
    // room for 32 and 64 bytes, enough for the 16-character serial used below, which takes 32
    // bytes in UTF-16.
    p.newFont = makeFont({{"head", makeHead(0x0001199A)},
                          {"name", nameWith("room", 32, 64)},
                          {"CFF ", hardening::makeCffWithCharStrings({glyphNew})},
                          {"post", text("post, the same in both")},
                          {"maxp", hardening::makeMaxp(1)}});
    return p;
}

}  // namespace

TEST(MakeCommandTest, FixturePairsRoundTrip) {
    TempDir dir;
    for (const char* weight : {"R", "M", "B"}) {
        const std::string out = dir.file(std::string(weight) + ".dat");
        const CommandResult r =
            runCommand({"make", olderFixture(weight), newerFixture(weight), "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("wrote " + out + ": ", 0), 0u) << r.out;

        int32_t result = -1;
        const Bytes revised = applyInMemory(olderFixture(weight), out, result);
        ASSERT_EQ(result, kUpdateOK) << weight;
        EXPECT_EQ(compareRevised(revised, readAll(newerFixture(weight))), "") << weight;

        // The digest file: the SHA-256 of each of NEW's tables, in NEW's
        // directory order (the name table before any serial is written).
        const Bytes newer = readAll(newerFixture(weight));
        std::vector<TableDigest::Table> tables;
        // Each entry points into `newer`, which therefore has to stay unchanged until the digest
        // text has been formatted.
        for (const _TableList& e : directory(newer)) {
            tables.push_back({{e.tag[0], e.tag[1], e.tag[2], e.tag[3]}, newer.data() + e.offset,
                              e.length});
        }
        std::string expected;
        ASSERT_TRUE(TableDigest::format(tables, expected));
        EXPECT_EQ(readAll(out + ".sha256"), text(expected)) << weight;

        // Much smaller than the new font, with the unchanged tables passed
        // as they are and the name table carried whole.
        EXPECT_LT(readAll(out).size(), readAll(newerFixture(weight)).size() / 5);
        const MakeSabunData data = loadFile(out);
        for (const char* same : {"BASE", "GPOS", "OS/2", "VORG", "hhea", "vhea"}) {
            ASSERT_NE(recordFor(data, same), nullptr);
            EXPECT_FALSE(recordFor(data, same)->isUpdateFlag()) << same;
            // An unchanged table has no instruction block, so its offset stays 0.
            EXPECT_EQ(recordFor(data, same)->getUpdateTagTable().sabunOffset, 0u);
        }
        const SabunTagObject* name = recordFor(data, "name");
        ASSERT_TRUE(name != nullptr && name->isUpdateFlag());
        // No copy from the old table and one piece of new bytes: the name table does not depend on
        // the installed one's layout. The outlines, checked last, must copy from the old table.
        EXPECT_EQ(name->getOldCopyArraySize(), 0);
        EXPECT_EQ(name->getNewCopyArraySize(), 1);
        EXPECT_GT(recordFor(data, "CFF ")->getOldCopyArraySize(), 0);
    }
    // R.dat is left from the loop above, together with its digest file.
    EXPECT_EQ(runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", dir.file("R.dat")})
                  .exitCode,
              1)
        << "an existing OUT is never replaced";
    std::remove(dir.file("R.dat").c_str());
    EXPECT_EQ(runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", dir.file("R.dat")})
                  .exitCode,
              1)
        << "nor an existing digest file";
    // The digest file alone was in the way, and the refusal must not leave a sabun file without
    // its own digest.
    EXPECT_FALSE(exists(dir.file("R.dat")));
}

TEST(MakeCommandTest, InstalledCopyWithAnotherSerialLengthIsRevisedToo) {
    TempDir dir;
    const Pair p = handMadePair("SN-0001");
    const std::string oldPath = dir.write("old.otf", p.oldFont);
    const std::string newPath = dir.write("new.otf", p.newFont);
    const std::string out = dir.file("s.dat");
    ASSERT_EQ(runCommand({"make", oldPath, newPath, "-o", out}).exitCode, 0);

    // Another customer's copy of OLD: a longer serial, so its name table
    // is longer and the outlines sit elsewhere.
    const Pair other = handMadePair("SERIAL-0000-0002");
    // A condition of the test itself: with equal sizes nothing would have moved. The serial is 16
    // characters instead of 7, so the names grow by 9 bytes in the Macintosh record and 18 in the
    // Windows one.
    ASSERT_NE(other.oldFont.size(), p.oldFont.size());
    const std::string otherPath = dir.write("other.otf", other.oldFont);
    int32_t result = -1;
    const Bytes revised = applyInMemory(otherPath, out, result);
    ASSERT_EQ(result, kUpdateOK);
    // The new font holds "room" as its serial while the revised one keeps the customer's, so
    // compareRevised must allow for that; the serial itself is checked below.
    EXPECT_EQ(compareRevised(revised, p.newFont), "");

    SfntFont font;
    std::string error;
    ASSERT_TRUE(font.parse(revised.data(), revised.size(), error));
    std::string serial;
    ASSERT_TRUE(font.macintoshName(13, serial));
    // The record keeps its full room, so the zeros after the serial are cut off before comparing.
    EXPECT_EQ(serial.substr(0, serial.find('\0')), "SERIAL-0000-0002");
}

TEST(MakeCommandTest, Refusals) {
    const Pair good = handMadePair();
    const Bytes head1 = makeHead(0x00010000);
    const Bytes head2 = makeHead(0x00020000);
    const Bytes post = text("post");
    // Builds a small font from a head and a name table plus a fixed post table, so that a case
    // differs from an acceptable pair in what its arguments change.
    auto font = [&](const Bytes& head, const Bytes& name, const std::string& extraTag = "",
                    const std::string& version = "OTTO") {
        std::vector<Table> tables = {{"head", head}, {"name", name}, {"post", post}};
        if (!extraTag.empty()) {
            tables.push_back({extraTag, text("extra")});
        }
        return makeFont(tables, version);
    };
    const Bytes oldName = nameWith("SN-0001", 0, 0);
    const Bytes roomy = nameWith("x", 32, 64);
    Bytes stray = font(head2, roomy);
    // Four bytes after the last table that belong to no table, the last of them not zero.
    stray.push_back(0);
    stray.push_back(0);
    stray.push_back(0);
    stray.push_back(9);
    Bytes otherHeader = font(head2, roomy);
    otherHeader[7] ^= 1;  // searchRange
    Bytes damagedOld = font(head1, oldName);
    uint32_t postAt = 0;
    uint32_t postLength = 0;
    ASSERT_TRUE(findTable(damagedOld, "post", postAt, postLength));
    // One bit of the table's data changes while the checksum in the directory stays, so the two no
    // longer agree.
    damagedOld[postAt] ^= 0x01;

    struct Case {
        const char* what;
        Bytes oldFont;
        Bytes newFont;
        const char* message;
    };
    // The room cases sit one byte under the limit. "SN-0001" takes 7 bytes, so 6 is too short for
    // the Macintosh record and 13 for the Windows one, which needs 14. The two-character serial is
    // 6 bytes in UTF-8 and needs 12, so 11 is refused although its UTF-16 form takes 4. The
    // TrueType version is given with its length because it starts with a zero byte, which would
    // end a plain C string.
    const Case cases[] = {
        {"different table sets", font(head1, oldName), font(head2, roomy, "GSUB"),
         "in NEW but not in OLD"},
        {"table outside the accepted tags", font(head1, oldName, "DSIG"),
         font(head2, roomy, "DSIG"), "'DSIG'"},
        {"TrueType outlines", font(head1, oldName, "", std::string("\0\1\0\0", 4)),
         font(head2, roomy, "", std::string("\0\1\0\0", 4)), "CFF"},
        {"revision not above OLD's", font(head1, oldName), font(head1, roomy), "fontRevision"},
        {"Macintosh serial record too short", font(head1, oldName),
         font(head2, nameWith("x", 6, 64)), "Macintosh name ID 13"},
        {"Windows serial record under twice the UTF-8 bytes", font(head1, oldName),
         font(head2, nameWith("x", 32, 13)), "platform 3"},
        {"multi-byte serial needs twice its UTF-8 bytes",
         font(head1, nameWith("\xE3\x82\xB7\xE3\x83\xAA", 0, 0)),
         font(head2, nameWith("x", 32, 11)), "twice"},
        {"OLD without a serial number",
         font(head1, makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")}})), font(head2, roomy),
         "no serial number"},
        {"NEW without a Macintosh serial record", font(head1, oldName),
         font(head2, makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                               {3, 1, 0x409, 13, Bytes(64, 0)}})),
         "no Macintosh (1,0,0) name ID 13"},
        {"bytes outside NEW's tables", font(head1, oldName), stray, "outside its tables"},
        {"NEW's sfnt header differs", font(head1, oldName), otherHeader, "sfnt header"},
        {"OLD not a font", text("not a font"), good.newFont, "OLD"},
        {"OLD damaged", damagedOld, font(head2, roomy), "OLD's table 'post' does not sum"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so a file left by one cannot change the outcome of the
        // next.
        TempDir dir;
        const std::string out = dir.file("s.dat");
        const CommandResult r = runCommand(
            {"make", dir.write("old.otf", c.oldFont), dir.write("new.otf", c.newFont), "-o", out});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err.rfind("sabun make: ", 0), 0u) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(exists(out)) << c.what;
        // The candidate that make writes for its own check must not stay behind either.
        EXPECT_FALSE(exists(dir.file(".s.dat.check"))) << c.what;
    }
}

TEST(MakeCommandTest, SelfCheckCatchesEveryKindOfDifference) {
    const Pair p = handMadePair();
    TempDir dir;
    const std::string oldPath = dir.write("old.otf", p.oldFont);
    const std::string out = dir.file("s.dat");
    ASSERT_EQ(runCommand({"make", oldPath, dir.write("new.otf", p.newFont), "-o", out}).exitCode,
              0);
    int32_t result = -1;
    const Bytes good = applyInMemory(oldPath, out, result);
    ASSERT_EQ(result, kUpdateOK);
    SfntFont newFont;
    std::string error;
    ASSERT_TRUE(newFont.parse(p.newFont.data(), p.newFont.size(), error));
    // The unchanged image has to pass first; otherwise the refusals below would not show that the
    // single change in each case caused them.
    EXPECT_TRUE(SabunSelfCheck::compareWithNew(good.data(), good.size(), newFont, "SN-0001", error))
        << error;

    uint32_t cffOffset = 0;
    uint32_t cffLength = 0;
    ASSERT_TRUE(findTable(good, "CFF ", cffOffset, cffLength));
    struct Case {
        const char* what;
        Bytes image;
        std::string serial;
        const char* message;
    };
    Bytes flipped = good;
    // XOR with 0xFF changes the byte whatever its value was.
    flipped[cffOffset + 100] ^= 0xFF;
    Bytes badSum = good;
    // The sfnt header takes 12 bytes and each directory entry 16, with the checksum at bytes 4 to
    // 7 of the entry. 12 + 32 + 7 = 51 is the last checksum byte of the third entry.
    badSum[12 + 16 * 2 + 7] ^= 1;  // the CFF entry's checksum
    Bytes shorter(good.begin(), good.end() - 4);
    const Case cases[] = {
        {"a byte of a table", flipped, "SN-0001", "in table 'CFF '"},
        {"a table checksum", badSum, "SN-0001", "checksum of table 'CFF '"},
        {"another serial", good, "SN-0002", "serial number"},
        {"the length", shorter, "SN-0001", "bytes"},
    };
    for (const Case& c : cases) {
        // Cleared so that the message of the case before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(SabunSelfCheck::compareWithNew(c.image.data(), c.image.size(), newFont,
                                                    c.serial, error))
            << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(MakeCommandTest, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"make"},
                                               {"make", "a", "b"},
                                               {"make", "a", "-o", "c"},
                                               {"make", "a", "b", "c", "-o", "d"},
                                               {"make", "a", "b", "-o"},
                                               {"make", "a", "b", "-o", "c", "-o", "d"},
                                               {"make", "a", "b", "-x", "-o", "c"}}) {
        const CommandResult r = runCommand(args);
        EXPECT_EQ(r.exitCode, 64) << args.size();
        EXPECT_EQ(r.err.rfind("sabun make: ", 0), 0u) << r.err;
        // The line end in front shows that the usage starts on a line of its own, after the
        // message.
        EXPECT_NE(r.err.find("\nusage: sabun"), std::string::npos) << r.err;
    }
}

TEST(MakeCommandTest, ATakenCheckNameIsPassedOverNeverFollowed) {
    // A dangling link at the name of the file that is checked: taken, though
    // nothing exists where it leads.
    TempDir dir;
    const std::string out = dir.file("s.dat");
    // Opening this name for writing in the ordinary way would follow the link and create
    // "nowhere", which is what the checks below look for.
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file(".s.dat.check").c_str()), 0);
    const CommandResult r = runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(exists(dir.file("nowhere")));
    // The link is still there, so make neither replaced it nor removed it while cleaning up.
    EXPECT_TRUE(exists(dir.file(".s.dat.check")));
    EXPECT_FALSE(exists(dir.file(".s.dat.check1"))) << "the candidate is removed";
    int32_t result = -1;
    applyInMemory(olderFixture("R"), out, result);
    // The sabun file made by way of another candidate name must work like any other.
    EXPECT_EQ(result, kUpdateOK);
}
