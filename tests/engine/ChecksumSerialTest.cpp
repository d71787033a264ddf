/*
 * Tests how an updated font is assembled from an installed OpenType font and a file of difference
 * records: the checksums, the serial number kept under name ID 13, and the step at which bad input
 * is refused. For the assembly tests, Job writes both files, loads the installed font, hands the
 * serial it finds back to the same manager and then assembles. That order matters, because the
 * serial written into the new name table comes from the installed one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/TestBytes.h"
#include "tests/support/SoundFont.h"

using namespace testbytes;

namespace {

struct Job {
    TempDir dir;
    OpenTypeManager manager;
    ProgressRecorder progress;
    std::string fontPath;
    std::string sabunPath;

    Job(const Bytes& installed, const std::vector<Record>& records, uint32_t fontLength) {
        fontPath = dir.write("K-FNT-Sample.otf", installed);
        sabunPath = dir.write("K-FNT-Sample.dat", makeSabun(records, fontLength));
        // The load gets a null callback, so the recorder holds the steps of the assembly alone and
        // the tests can compare it with lists that start at 40.
        EXPECT_EQ(manager.loadOpenTypeDiff(fontPath, nullptr, nullptr, 1, 0), kUpdateOK);
        OpenTypeManager::SerialNumber serial{};
        // An empty serial counts as found and is passed on, which lets the empty-serial case clear
        // its records. A font without a readable serial skips the call.
        if (manager.getSerialNumber(serial)) {
            manager.setSerialNumber(serial);
        }
    }
    int32_t assemble(Bytes* out = nullptr) {
        std::vector<uint8_t> image;
        uint32_t length = 0;
        const int32_t result = manager.assembleFontImage(
            fontPath, sabunPath, &ProgressRecorder::callback, &progress, 1, 0, image, length);
        // The image's length comes back apart from the vector, so the copy ends at length and not
        // at the vector's end.
        if (out != nullptr && result == kUpdateOK) {
            *out = Bytes(image.begin(), image.begin() + length);
        }
        return result;
    }
};

// Records that carry each table whole, laid out at the given offsets.
std::vector<Record> carried(const std::vector<Table>& tables, const std::vector<uint32_t>& offsets) {
    std::vector<Record> records;
    for (size_t i = 0; i < tables.size(); ++i) {
        Record r;
        r.tag = tables[i].tag;
        r.tablePos = static_cast<uint8_t>(i);
        r.changed = true;
        r.up_datalength = static_cast<uint32_t>(tables[i].data.size());
        r.up_dataOffset = offsets[i];
        r.inserts.push_back({0, tables[i].data});
        records.push_back(r);
    }
    return records;
}

// Each entry gives platform, encoding, language, name ID and string. The table takes 6 bytes of
// header, two records of 12 and strings of 3 and 8 bytes, 41 in all.
const Bytes kName = makeName({{1, 0, 0, 13, text("SER")}, {3, 1, 0x409, 13, Bytes(8, 0x55)}});

}  // namespace

TEST(ChecksumAdjustment, HeadInTheLastDirectorySlotAndWholeSumHolds) {
    const Bytes installed = makeFont({{"CFF ", hardening::makeCff(2)},
                                      {"maxp", hardening::makeMaxp(2)},
                                      {"name", kName},
                                      {"post", text("p")},
                                      {"head", makeHead()}});
    Job job(installed, recordsFor(installed, installed), static_cast<uint32_t>(installed.size()));
    Bytes out;
    ASSERT_EQ(job.assemble(&out), kUpdateOK);
    Bytes padded = out;
    padded.resize((out.size() + 3) / 4 * 4, 0);
    EXPECT_EQ(checksum(padded.data(), padded.size()), 0xB1B0AFBAu);
    uint32_t headAt = 0;
    uint32_t headLength = 0;
    ASSERT_TRUE(findTable(out, "head", headAt, headLength));
    // head has 54 bytes and takes 56 with its padding, so the copy holds 14 whole words. The two
    // padding bytes and the four of checkSumAdjustment at offset 8 are cleared. The adjustment
    // must stay out of the table's sum, because it is derived from a file sum that already
    // includes this directory entry.
    Bytes head(out.begin() + headAt, out.begin() + headAt + 56);
    head[54] = head[55] = 0;
    std::fill(head.begin() + 8, head.begin() + 12, 0);
    // The directory starts at byte 12 with 16 bytes per entry, and the sum is at byte 4 of an
    // entry, so the fifth entry's sum lies at 12 + 64 + 4 = 80.
    EXPECT_EQ(get32(out, 12 + 16 * 4 + 4), checksum(head.data(), head.size()));
    EXPECT_EQ(job.progress.steps(), (std::vector<int32_t>{40, 55, 65, 75}));
}

TEST(ChecksumAdjustment, RefusesHeadAndNameTablesThatDoNotLieInTheImage) {
    const std::vector<Table> tables = {{"name", kName}, {"head", makeHead()}};
    const Bytes installed = makeFont(tables);
    const auto nameLength = static_cast<uint32_t>(kName.size());
    struct Case {
        const char* name;
        std::vector<uint32_t> offsets;
        uint32_t fontLength;
        std::vector<int32_t> steps;
    };
    // A table at an odd offset that ends the image: summing its rounded
    // length would read past the image's last word. The layout of the new
    // font refuses it before the serial number and the sums are reached.
    const uint32_t headAt = 44 + nameLength;  // odd: the name table is 41 bytes
    const uint32_t nameAt = 44 + 56 + 1;
    // In the first case name fills bytes 44 to 84, head starts at 85 and the image ends at 139. In
    // the second, name starts at 101 and the image ends at 142.
    const std::vector<Case> cases = {
        {"head at the end, not word aligned", {44, headAt}, headAt + 54, {40, 55}},
        {"name at the end, not word aligned", {nameAt, 44}, nameAt + nameLength, {40, 55}},
    };
    // If kName were edited to a multiple of four bytes, 44 + nameLength would be aligned and the
    // first case would lose its point.
    ASSERT_NE(nameLength % 4, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(installed, carried(tables, c.offsets), c.fontLength);
        EXPECT_EQ(job.assemble(), kUpdateErrorFont);
        EXPECT_EQ(job.progress.steps(), c.steps);
    }
}

TEST(ChecksumAdjustment, NoHeadTableIsRefusedAfterItsReport) {
    const std::vector<Table> tables = {{"name", kName}, {"post", text("post")}};
    const Bytes installed = makeFont(tables);
    // With -1 no step is stopped, so the assembly runs on until the absent head table is refused.
    // With 75 the callback stops it in the report that comes before that refusal, so
    // kUpdateStopped is the result.
    for (int32_t stop : {-1, 75}) {
        Job job(installed, carried(tables, {44, 44 + 64}), 44 + 64 + 4);
        job.progress.stopAt = stop;
        EXPECT_EQ(job.assemble(), stop == 75 ? kUpdateStopped : kUpdateErrorFont);
        EXPECT_EQ(job.progress.steps().back(), 75);
    }
}

TEST(SerialNumber, ReadsTheFirstMacintoshRomanEnglishRecord) {
    struct Case {
        const char* name;
        std::vector<NameEntry> entries;
        bool found;
        std::string serial;
    };
    // A record counts only with platform 1, encoding 0, language 0 and name ID 13. An empty string
    // is still found, unlike a missing record. The longest serial is 254 bytes; one byte more is
    // refused rather than cut short, and the buffer still reads as empty.
    const std::vector<Case> cases = {
        {"first of two wins",
         {{1, 0, 0, 13, text("FIRST")}, {1, 0, 0, 13, text("SECOND")}}, true, "FIRST"},
        {"other encoding and language skipped",
         {{1, 1, 0, 13, text("ENC")}, {1, 0, 5, 13, text("LANG")}, {1, 0, 0, 13, text("OK")}},
         true, "OK"},
        {"Windows record only", {{3, 1, 0x409, 13, utf16("WIN")}}, false, ""},
        {"empty serial", {{1, 0, 0, 13, {}}}, true, ""},
        {"254 bytes", {{1, 0, 0, 13, Bytes(254, 'x')}}, true, std::string(254, 'x')},
        {"255 bytes", {{1, 0, 0, 13, Bytes(255, 'x')}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OpenTypeManager manager;
        ASSERT_EQ(manager.loadOpenTypeDiff(
                      dir.write("f.otf", makeFont({{"name", makeName(c.entries)}})), nullptr,
                      nullptr, 1, 0),
                  kUpdateOK);
        OpenTypeManager::SerialNumber serial{};
        EXPECT_EQ(manager.getSerialNumber(serial), c.found);
        EXPECT_EQ(std::string(serial.data()), c.serial);
    }
}

TEST(SerialNumber, RefusesRecordsOutsideTheTable) {
    Bytes name = makeName({{1, 0, 0, 13, text("SERIAL")}});
    Bytes longCount = makeName({{1, 0, 0, 4, text("FULL NAME")}});
    longCount[3] = 9;  // count larger than the records present
    Bytes farString = name;
    // Strings begin at byte 18, so offset 200 points to byte 218 of a 24-byte table. That is still
    // inside the file, because the 400-byte post table follows, so a check against the file's
    // length alone would not refuse it.
    farString[6 + 11] = 200;  // string offset past the table
    TempDir dir;
    for (const Bytes& table : {longCount, farString, Bytes{0, 0, 0}}) {
        OpenTypeManager manager;
        ASSERT_EQ(manager.loadOpenTypeDiff(dir.write("f.otf", makeFont({{"name", table}, {"post", Bytes(400, 'p')}})),
                                           nullptr, nullptr, 1, 0),
                  kUpdateOK);
        OpenTypeManager::SerialNumber serial{};
        EXPECT_FALSE(manager.getSerialNumber(serial));
        EXPECT_EQ(serial[0], 0);
    }
    OpenTypeManager noName;
    ASSERT_EQ(noName.loadOpenTypeDiff(dir.write("g.otf", makeFont({{"post", Bytes(4, 0)}})), nullptr,
                                      nullptr, 1, 0),
              kUpdateOK);
    OpenTypeManager::SerialNumber serial{};
    EXPECT_FALSE(noName.getSerialNumber(serial));
}

TEST(SerialNumber, WritesEveryNameId13RecordOfTheNewTable) {
    struct Case {
        const char* name;
        std::string serial;
        std::vector<NameEntry> newEntries;
        int32_t result;
        std::vector<Bytes> expected;  // the new strings, record by record
    };
    const std::string two = "\xC3\xA9";  // one two-byte character
    // A Windows or platform 0 slot must hold twice the serial's UTF-8 length: ABC needs 6 bytes,
    // and the two-byte character needs 4 although its UTF-16 form fills only 2. A Macintosh slot
    // needs the UTF-8 length itself. Bytes left over become zero. The invalid UTF-8 case has the 4
    // bytes it needs, so the conversion fails there and not the length.
    const std::vector<Case> cases = {
        {"exact fits, no terminators",
         "ABC",
         {{1, 0, 0, 13, Bytes(3, '-')}, {3, 1, 0x409, 13, Bytes(6, '-')}},
         kUpdateOK,
         {text("ABC"), {0, 'A', 0, 'B', 0, 'C'}}},
        {"three characters in eight bytes",
         "ABC",
         {{3, 1, 0x409, 13, Bytes(8, '-')}},
         kUpdateOK,
         {{0, 'A', 0, 'B', 0, 'C', 0, 0}}},
        {"platform 0 gets UTF-16, platform 1 any encoding gets bytes, other IDs stay",
         "Z",
         {{0, 3, 0, 13, Bytes(2, '-')}, {1, 1, 0, 13, Bytes(2, '-')}, {3, 1, 0x409, 4, text("full")}},
         kUpdateOK,
         {{0, 'Z'}, {'Z', 0}, text("full")}},
        {"empty serial clears the records",
         "",
         {{1, 0, 0, 13, Bytes(4, '-')}, {3, 1, 0x409, 13, Bytes(4, '-')}},
         kUpdateOK,
         {Bytes(4, 0), Bytes(4, 0)}},
        {"no serial record at all", "ABC", {{3, 1, 0x409, 1, text("fam")}}, kUpdateOK, {text("fam")}},
        {"two-byte character needs twice its UTF-8 length",
         two,
         {{3, 1, 0x409, 13, Bytes(4, '-')}},
         kUpdateOK,
         {{0, 0xE9, 0, 0}}},
        {"two-byte character in three bytes", two, {{3, 1, 0x409, 13, Bytes(3, '-')}},
         kUpdateErrorSerial, {}},
        {"Macintosh record one byte short", "ABC", {{1, 0, 0, 13, Bytes(2, '-')}}, kUpdateErrorSerial,
         {}},
        {"invalid UTF-8 for a Windows record", "\xFF\xFE", {{3, 1, 0x409, 13, Bytes(4, '-')}},
         kUpdateErrorSerial, {}},
        {"invalid UTF-8 is still copied to Macintosh records", "\xFF\xFE",
         {{1, 0, 0, 13, Bytes(2, '-')}}, kUpdateOK, {{0xFF, 0xFE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes installedName = makeName({{1, 0, 0, 13, text(c.serial)}});
        const Bytes cff = hardening::makeCff(1);
        const Bytes maxp = hardening::makeMaxp(1);
        const Bytes installed =
            makeFont({{"name", installedName}, {"head", makeHead()}, {"CFF ", cff}, {"maxp", maxp}});
        const Bytes newName = makeName(c.newEntries);
        const Bytes target =
            makeFont({{"name", newName}, {"head", makeHead()}, {"CFF ", cff}, {"maxp", maxp}});
        Job job(installed, recordsFor(installed, target), static_cast<uint32_t>(target.size()));
        Bytes out;
        EXPECT_EQ(job.assemble(&out), c.result);
        if (c.result != kUpdateOK) {
            continue;
        }
        const Bytes table = tableBytes(out, "name");
        const SfntNameRecords names(table.data(), table.size());
        const uint16_t stringOffset = names.stringOffset();
        ASSERT_EQ(names.count(), c.newEntries.size());
        ASSERT_TRUE(names.allInside());
        for (auto r = names.begin(); r != names.end(); ++r) {
            ASSERT_NE(names.string(*r), nullptr);
            EXPECT_EQ(Bytes(names.string(*r), names.string(*r) + r->length), c.expected[r.index()])
                << "record " << r.index();
        }
        // Only the string slots changed: the header and records are the new table's.
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + stringOffset, newName.begin()));
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
        ASSERT_TRUE(findTable(out, "name", nameOffset, nameLength));
        // name is the first directory entry, so its sum is at 12 + 4. It must describe the bytes
        // as they stand after the serial was written.
        EXPECT_EQ(get32(out, 12 + 4), checksum(out.data() + nameOffset, nameLength));
    }
}
