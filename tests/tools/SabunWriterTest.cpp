// The sabun writer: serialised layout read back by the loader, and the
// whole-table maker on hand-made font pairs.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/OpenTypeManager.h"
#include "sabun/MakeSabunData.h"
#include "tests/support/TestBytes.h"
#include "tests/support/SoundFont.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/sabun/SabunWriter.h"

using namespace testbytes;
using tooltest::applyInMemory;

namespace {

// Builds a name table of three records in a fixed order: the full name (ID 4) as Macintosh text,
// then the serial (ID 13) as Macintosh text and as Windows UTF-16. The serial so has two slots of
// different size: "SN-12" takes 5 bytes in the first and 10 in the second. The engine test below
// works out string positions from this order.
Bytes nameTable(const std::string& fullName, const std::string& serial) {
    return makeName({{1, 0, 0, 4, text(fullName)},
                     {1, 0, 0, 13, text(serial)},
                     {3, 1, 0x409, 13, utf16(serial)}});
}

// EXPECT and not ASSERT, because an ASSERT can only stand in a function that returns void. After a
// failed load the calling test goes on, and its own checks on the data fail too.
MakeSabunData load(const Bytes& file) {
    MakeSabunData data;
    EXPECT_TRUE(data.loadSabunBytes(file.data(), file.size()));
    return data;
}

// getData() is a bare pointer, so the length has to come from the instruction's own struct.
Bytes insertData(const SabunTagObject& record, int32_t index) {
    const NewTagObject& insert = record.getNewTagObject(index);
    const uint8_t* p = insert.getData();
    return Bytes(p, p + insert.getNewStructFont().length);
}

}  // namespace

// Writes a document made by hand and reads it back with the engine's loader, so that writer and
// loader have to agree on the layout. The three records stand for the three states of a table: no
// block, a filled block and an empty block.
TEST(SabunWriterTest, SerializedDocumentLoadsBack) {
    SabunDocument doc;
    // The name is 20 characters long and is copied without its terminator. The 21-byte comparison
    // further down shows that a zero byte follows it in the file.
    std::memcpy(doc.header.font_name, "K-FNT Tokiwaza Pro R", 20);
    doc.header.font_version = 0x00010000;
    doc.header.font_length = 4096;
    // Eight different bytes, so that a swap of byte order at some place would change the value
    // that is read back.
    SabunWriter::encodeCreateTime(0x0102030405060708ull, doc.header.createtime);
    doc.records.resize(3);
    std::memcpy(doc.records[0].table.name, "head", 4);
    // Positions 2, 0 and 1 differ from the order of the records. A lookup by index instead of by
    // tablePos would give the wrong record: index 2 is "name", position 2 is "head".
    doc.records[0].table.tablePos = 2;
    doc.records[0].table.up_datalength = 54;
    doc.records[0].table.up_dataOffset = 100;
    // An instruction block with copies and inserts of odd lengths.
    std::memcpy(doc.records[1].table.name, "CFF ", 4);
    doc.records[1].table.tablePos = 0;
    doc.records[1].bBlock = true;
    // The first number of a copy is its source offset and the last its destination, as the checks
    // below show. The empty insert stands between two filled ones, so a length of 0 must not shift
    // where the data of the third is found.
    doc.records[1].copies = {{0, 7, 3}, {10, 1, 0}};
    doc.records[1].inserts = {{1, {9, 8, 7}}, {20, {}}, {30, {5}}};
    // A block with no instructions at all.
    std::memcpy(doc.records[2].table.name, "name", 4);
    doc.records[2].table.tablePos = 1;
    // The flag alone makes this an updated table, although it has no copies and no inserts. It
    // must not read back like "head", which has no block.
    doc.records[2].bBlock = true;

    Bytes file;
    std::string error;
    ASSERT_TRUE(SabunWriter::serialize(doc, file, error)) << error;
    // The size computed beforehand has to match the bytes really written, whatever odd lengths the
    // blocks hold.
    EXPECT_EQ(file.size(), SabunWriter::serializedSize(doc));
    EXPECT_EQ(0, std::memcmp(file.data(), "SBDF", 4));

    MakeSabunData data = load(file);
    const _UPDATE_HEADER h = data.getUpdateHeader();
    EXPECT_EQ(0, std::memcmp(h.font_name, "K-FNT Tokiwaza Pro R\0", 21));
    EXPECT_EQ(h.font_version, 0x00010000u);
    EXPECT_EQ(h.font_length, 4096u);
    EXPECT_EQ(h.tagNum, 3);
    EXPECT_EQ(SabunWriter::decodeCreateTime(h.createtime), 0x0102030405060708ull);
    EXPECT_EQ(h.createtime[0], 0x01);  // big-endian

    const SabunTagObject* head = data.getSabunTagTableNum(2);
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->isUpdateFlag());
    // A record without a block has nothing to point at, so its offset into the sabun file is 0.
    EXPECT_EQ(head->getUpdateTagTable().sabunOffset, 0u);
    EXPECT_EQ(head->getUpdateTagTable().up_dataOffset, 100u);

    const SabunTagObject* cff = data.getSabunTagTableNum(0);
    ASSERT_NE(cff, nullptr);
    ASSERT_TRUE(cff->isUpdateFlag());
    ASSERT_EQ(cff->getOldCopyArraySize(), 2);
    // One copy is checked by its source and the other by its destination, which shows both the
    // order of the copies and the place of the two fields.
    EXPECT_EQ(cff->getOldTagObject(1).getOldFontStruct().src_offset, 10u);
    EXPECT_EQ(cff->getOldTagObject(0).getOldFontStruct().dst_offset, 3u);
    ASSERT_EQ(cff->getNewCopyArraySize(), 3);
    EXPECT_EQ(insertData(*cff, 0), (Bytes{9, 8, 7}));
    EXPECT_EQ(cff->getNewTagObject(1).getNewStructFont().length, 0u);
    EXPECT_EQ(cff->getNewTagObject(2).getNewStructFont().offset, 30u);
    EXPECT_EQ(insertData(*cff, 2), (Bytes{5}));

    const SabunTagObject* name = data.getSabunTagTableNum(1);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isUpdateFlag());
    EXPECT_EQ(name->getOldCopyArraySize(), 0);
    EXPECT_EQ(name->getNewCopyArraySize(), 0);
}

TEST(SabunWriterTest, SerializeRefusesMoreThan255Records) {
    SabunDocument doc;
    // The smallest count over the limit. Cut to one byte, 256 would read as 0 records.
    doc.records.resize(256);
    Bytes file;
    std::string error;
    EXPECT_FALSE(SabunWriter::serialize(doc, file, error));
    EXPECT_FALSE(error.empty());
}

// Makes a file from two complete fonts. CFF, head and name differ between them and post does not,
// so both kinds of record appear. The header mixes its sources: the revision is that of OLD, the
// length that of NEW.
TEST(SabunWriterTest, WholeTablesHeaderAndRecords) {
    const Bytes cffOld = text("old outlines, some bytes");
    const Bytes cffNew = text("new outlines, a few more bytes!");
    const Bytes post = text("post table unchanged");
    const Bytes oldFont = makeFont({{"CFF ", cffOld},
                                    {"head", makeHead(0x00010000)},
                                    {"name", nameTable("K-FNT Tokiwaza Pro R", "SN-1")},
                                    {"post", post}});
    // NEW lists its tables in another order: tablePos follows NEW.
    const Bytes newFont = makeFont({{"head", makeHead(0x0001199A)},
                                    {"post", post},
                                    {"CFF ", cffNew},
                                    {"name", nameTable("K-FNT Tokiwaza Pro R", "SN-1 room")}});
    Bytes file;
    std::string error;
    ASSERT_TRUE(SabunWriter::makeWholeTables(oldFont, newFont, 1700000000, file, error)) << error;
    MakeSabunData data = load(file);
    const _UPDATE_HEADER h = data.getUpdateHeader();
    // The explicit length of 21 keeps the zero byte after the name in both strings, so the
    // terminator is compared too.
    EXPECT_EQ(std::string(h.font_name, 21), std::string("K-FNT Tokiwaza Pro R\0", 21));
    EXPECT_EQ(h.font_version, 0x00010000u) << "the revision that the file revises";
    EXPECT_EQ(h.font_length, newFont.size());
    EXPECT_EQ(h.tagNum, 4);
    EXPECT_EQ(SabunWriter::decodeCreateTime(h.createtime), 1700000000u);

    // NEW's table order. The index serves both as the tablePos to look up and as the tag to expect
    // there.
    const char* order[] = {"head", "post", "CFF ", "name"};
    for (int32_t pos = 0; pos < 4; ++pos) {
        const SabunTagObject* record = data.getSabunTagTableNum(pos);
        ASSERT_NE(record, nullptr);
        char tag[5];
        record->getTagName(tag);
        EXPECT_STREQ(tag, order[pos]);
        uint32_t offset = 0;
        uint32_t length = 0;
        ASSERT_TRUE(findTable(newFont, order[pos], offset, length));
        // Offset and length describe the table's place in the NEW font, not in OLD and not in the
        // sabun file.
        EXPECT_EQ(record->getUpdateTagTable().up_dataOffset, offset);
        EXPECT_EQ(record->getUpdateTagTable().up_datalength, length);
        // Position 1 is post, with the same bytes in both fonts. It gets a record but no block, so
        // the checks on instructions below do not apply to it.
        if (pos == 1) {
            EXPECT_FALSE(record->isUpdateFlag()) << "unchanged post passes as it is";
            continue;
        }
        ASSERT_TRUE(record->isUpdateFlag()) << tag;
        // A changed table is not patched from OLD: it has no copies, and a single insert at offset
        // 0 carries the whole NEW table.
        EXPECT_EQ(record->getOldCopyArraySize(), 0);
        ASSERT_EQ(record->getNewCopyArraySize(), 1);
        EXPECT_EQ(record->getNewTagObject(0).getNewStructFont().offset, 0u);
        EXPECT_EQ(insertData(*record, 0), tableBytes(newFont, order[pos]));
    }
}

TEST(SabunWriterTest, WholeTablesRefusals) {
    const Bytes head = makeHead();
    const Bytes name = nameTable("K-FNT Tokiwaza Pro R", "SN");
    // A well-formed font with three tables. Most cases pair it with a font that departs from it in
    // one respect.
    const Bytes base = makeFont({{"head", head}, {"name", name}, {"post", text("p")}});
    struct Case {
        const char* what;
        Bytes oldFont;
        Bytes newFont;
    };
    // With "same count, other tag" both fonts have three tables, so comparing counts would not be
    // enough. For the cut directory, three tables need 12 + 3 * 16 = 60 bytes; 30 bytes end 2
    // bytes into the second record.
    const Case cases[] = {
        {"table only in NEW", base,
         makeFont({{"head", head}, {"name", name}, {"post", text("p")}, {"GSUB", text("g")}})},
        {"table only in OLD", base, makeFont({{"head", head}, {"name", name}})},
        {"same count, other tag", base,
         makeFont({{"head", head}, {"name", name}, {"cmap", text("p")}})},
        {"tag twice", base,
         makeFont({{"head", head}, {"name", name}, {"post", text("p")}, {"post", text("q")}})},
        {"no head", makeFont({{"name", name}, {"post", text("p")}}),
         makeFont({{"name", name}, {"post", text("q")}})},
        {"no Macintosh full name",
         makeFont({{"head", head}, {"name", makeName({{3, 1, 0x409, 4, utf16("K-FNT")}})}}),
         makeFont({{"head", head}, {"name", name}})},
        {"full name over 32 bytes",
         makeFont({{"head", head}, {"name", nameTable(std::string(33, 'K'), "SN")}}),
         makeFont({{"head", head}, {"name", name}})},
        {"directory past the end", Bytes(base.begin(), base.begin() + 30), base},
        {"table past the end", Bytes(base.begin(), base.end() - 8), base},
    };
    // The checks in the loop are EXPECTs, so one failing case does not hide those after it, and
    // c.what tells which one failed.
    for (const Case& c : cases) {
        Bytes file;
        std::string error;
        EXPECT_FALSE(SabunWriter::makeWholeTables(c.oldFont, c.newFont, 0, file, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A refusal has to leave the output empty as well as give an error text, so that no
        // half-made file reaches the caller.
        EXPECT_TRUE(file.empty()) << c.what;
    }
}

// The longest name that the header takes; one byte more is refused, as the case with 33 characters
// above shows.
TEST(SabunWriterTest, FullNameOfExactly32BytesHasNoTerminator) {
    const std::string fullName(32, 'K');
    const Bytes oldFont = makeFont({{"head", makeHead()}, {"name", nameTable(fullName, "S")}});
    const Bytes newFont = makeFont({{"head", makeHead(2)}, {"name", nameTable(fullName, "S")}});
    Bytes file;
    std::string error;
    ASSERT_TRUE(SabunWriter::makeWholeTables(oldFont, newFont, 0, file, error)) << error;
    // Read from the raw bytes, after the 4 bytes of "SBDF", and with an explicit length: the field
    // is full, so reading up to a terminator would run on into the next field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + 4, 32), fullName);
}

TEST(SabunWriterTest, WriteWholeTablesNeverReplacesAFile) {
    TempDir dir;
    const Bytes oldFont = makeFont({{"head", makeHead()}, {"name", nameTable("K", "S")}});
    const Bytes newFont = makeFont({{"head", makeHead(2)}, {"name", nameTable("K", "S")}});
    const std::string oldPath = dir.write("old.otf", oldFont);
    const std::string newPath = dir.write("new.otf", newFont);
    std::string error;
    // The file is written first, then made again in memory from the same two paths, to show that
    // writing adds nothing to what the maker gives.
    ASSERT_TRUE(SabunWriter::writeWholeTables(oldPath, newPath, dir.file("a.dat"), error)) << error;
    Bytes expected;
    ASSERT_TRUE(SabunWriter::makeWholeTablesFromFiles(oldPath, newPath, expected, error));
    Bytes written = readAll(dir.file("a.dat"));
    // createtime may differ by a second between the two makes.
    ASSERT_EQ(written.size(), expected.size());
    // createtime is the 8 bytes at 45: 4 bytes of "SBDF", 32 of name, 4 of version, 4 of length
    // and 1 of record count come before it. Zeroed on both sides, it drops out of the comparison.
    std::memset(written.data() + 45, 0, 8);
    std::memset(expected.data() + 45, 0, 8);
    EXPECT_EQ(written, expected);

    // Both fonts are good here, so the existing target is the only reason to refuse, and its
    // content must be unchanged afterwards.
    const std::string existing = dir.write("b.dat", text("keep"));
    EXPECT_FALSE(SabunWriter::writeWholeTables(oldPath, newPath, existing, error));
    EXPECT_EQ(readAll(existing), text("keep"));
    EXPECT_FALSE(
        SabunWriter::writeWholeTables(dir.file("missing.otf"), newPath, dir.file("c.dat"), error));
    // An input that cannot be read must not leave an empty or partial output behind.
    EXPECT_FALSE(exists(dir.file("c.dat")));
}

// The whole path from end to end: two fonts are written to disk, the writer makes the sabun file,
// and the engine applies it to OLD. The result has to equal NEW except for the serial and the
// checksums that depend on it.
TEST(SabunWriterTest, WholeTablesFileTurnsOldIntoNewInTheEngine) {
    TempDir dir;
    const Bytes post = text("post table unchanged");
    const Bytes oldFont = makeFont({{"CFF ", hardening::makeCff(2)},
                                    {"head", makeHead(0x00010000)},
                                    {"name", nameTable("K-FNT Tokiwaza Pro R", "SN-12")},
                                    {"post", post},
                                    {"maxp", hardening::makeMaxp(2)}});
    // The text has 12 characters, so the slots are 12 and 24 bytes long. The installed serial
    // "SN-12" needs only 5 and 10, and thus fits without changing the table's length.
    const Bytes newName = nameTable("K-FNT Tokiwaza Pro R", "placeholder!");
    const Bytes newFont = makeFont({{"head", makeHead(0x0001199A)},
                                    {"CFF ", hardening::makeCff(3)},
                                    {"post", post},
                                    {"name", newName},
                                    {"maxp", hardening::makeMaxp(3)}});
    const std::string oldPath = dir.write("old.otf", oldFont);
    const std::string newPath = dir.write("new.otf", newFont);
    std::string error;
    ASSERT_TRUE(SabunWriter::writeWholeTables(oldPath, newPath, dir.file("s.dat"), error)) << error;

    int32_t result = kUpdateOK;
    const Bytes image = applyInMemory(oldPath, dir.file("s.dat"), result);
    ASSERT_EQ(result, kUpdateOK);
    ASSERT_EQ(image.size(), newFont.size());

    // NEW with the installed serial in its name ID 13 slots, and the head
    // checksum fields as the engine sets them, is what comes out.
    Bytes expected = newFont;
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
    ASSERT_TRUE(findTable(expected, "name", nameOffset, nameLength));
    const Bytes serialName = nameTable("K-FNT Tokiwaza Pro R", "SN-12");
    Bytes patched = newName;
    // The strings lie in record order: full name, Macintosh serial, Windows serial.
    const size_t storage = 6 + 12 * 3 + 20;
    // Both slots, 36 bytes together, are cleared first. What the shorter serial does not fill has
    // to be zero and not the rest of the old text.
    std::memset(patched.data() + storage, 0, 12 + 24);
    std::memcpy(patched.data() + storage, "SN-12", 5);
    const Bytes wide = utf16("SN-12");
    std::memcpy(patched.data() + storage + 12, wide.data(), wide.size());
    std::memcpy(expected.data() + nameOffset, patched.data(), patched.size());
    // The checksum is at byte 4 of a directory entry. In NEW's order head is entry 0 and name is
    // entry 3, which gives bytes 16 and 64.
    for (size_t at : {size_t{12 + 16 * 0 + 4}, size_t{12 + 16 * 3 + 4}}) {
        std::memcpy(expected.data() + at, image.data() + at, 4);  // head and name checksums
    }
    uint32_t headOffset = 0;
    uint32_t headLength = 0;
    ASSERT_TRUE(findTable(expected, "head", headOffset, headLength));
    // checkSumAdjustment, at byte 8 of head, depends on the whole font. It is taken from the image
    // here, and the sum below then shows whether it is right.
    std::memcpy(expected.data() + headOffset + 8, image.data() + headOffset + 8, 4);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(checksum(image.data(), image.size()), 0xB1B0AFBAu);
    // The checksum of name was copied from the image above, so the comparison of the fonts says
    // nothing about it. It is computed here from the expected table.
    EXPECT_EQ(get32(image, 12 + 16 * 3 + 4), checksum(patched.data(), patched.size()));
}
