/*
 * Checks what loadSabunData accepts, decodes and refuses, and what the quicker checkSabunData
 * makes of the start of the same header. Files are built in memory by makeSabun, patched or cut
 * where a case needs it, and written to a temporary folder for loading. A good load is read back
 * through lookups by table position; a refused one must give the right reason and the index of the
 * record at fault. The patches use fixed offsets, so a change to the layout makeSabun writes must
 * be carried into them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sabun/MakeSabunData.h"
#include "tests/support/TestBytes.h"

using namespace testbytes;

namespace {

// The temporary folder object is gone when this returns, so the tests query data without relying
// on the path.
bool load(const Bytes& file, MakeSabunData& data) {
    TempDir dir;
    return data.loadSabunData(dir.write("K-FNT-Sample.dat", file));
}

Record changed(const std::string& tag, uint8_t pos, std::vector<Copy> copies,
               std::vector<Insert> inserts) {
    Record r;
    r.tag = tag;
    r.tablePos = pos;
    r.changed = true;
    // The same for every changed record, whatever its instructions write; loading does not ask
    // that they fill it.
    r.up_datalength = 16;
    r.copies = std::move(copies);
    r.inserts = std::move(inserts);
    return r;
}

}  // namespace

TEST(SabunLoad, DecodesHeaderRecordsAndInstructions) {
    Record same;
    same.tag = "head";
    same.tablePos = 1;
    same.dataPos = 9;
    same.up_datalength = 54;
    same.up_dataOffset = 0x100;
    const Bytes file = makeSabun(
        {same, changed("CFF ", 0, {{1, 2, 3}, {4, 5, 6}}, {{0, text("abc")}, {7, {}}, {9, text("defgh")}}),
         changed("name", 2, {}, {})},
        0x1234, "K-FNT Tokiwaza Pro R", 0x00018000);
    MakeSabunData data;
    ASSERT_TRUE(load(file, data));

    const _UPDATE_HEADER header = data.getUpdateHeader();
    EXPECT_EQ(std::memcmp(header.font_header, "SBDF", 4), 0);
    // The field is 32 bytes and a name that fills it has no terminator, so it is first wrapped in
    // a string of that length. The comparison then stops at the first zero.
    EXPECT_STREQ(std::string(header.font_name, 32).c_str(), "K-FNT Tokiwaza Pro R");
    EXPECT_EQ(header.font_version, 0x00018000u);
    EXPECT_EQ(header.font_length, 0x1234u);
    EXPECT_EQ(header.tagNum, 3);
    EXPECT_EQ(header.createtime[7], 0x17);

    // Lookup goes by tablePos and not by order in the file: head is stored first but answers to 1,
    // and the CFF record stored after it answers to 0.
    const SabunTagObject* head = data.getSabunTagTableNum(1);
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->isUpdateFlag());
    EXPECT_EQ(head->getOldCopyArraySize(), 0);
    EXPECT_EQ(head->getUpdateTagTable().dataPos, 9);
    EXPECT_EQ(head->getUpdateTagTable().up_dataOffset, 0x100u);
    char tag[5];
    head->getTagName(tag);
    EXPECT_STREQ(tag, "head");

    const SabunTagObject* cff = data.getSabunTagTableNum(0);
    ASSERT_NE(cff, nullptr);
    EXPECT_TRUE(cff->isUpdateFlag());
    ASSERT_EQ(cff->getOldCopyArraySize(), 2);
    // The second copy was given as {4, 5, 6}: source offset, length, target offset.
    EXPECT_EQ(cff->getOldTagObject(1).getOldFontStruct().src_offset, 4u);
    EXPECT_EQ(cff->getOldTagObject(1).getOldFontStruct().dst_offset, 6u);
    // Inserts of odd and zero lengths follow one another with no gap.
    ASSERT_EQ(cff->getNewCopyArraySize(), 3);
    EXPECT_EQ(cff->getNewTagObject(1).getNewStructFont().length, 0u);
    EXPECT_EQ(cff->getNewTagObject(2).getNewStructFont().offset, 9u);
    EXPECT_EQ(std::memcmp(cff->getNewTagObject(2).getData(), "defgh", 5), 0);

    // A changed record without instructions still counts as an update, unlike head above.
    const SabunTagObject* empty = data.getSabunTagTableNum(2);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isUpdateFlag());
    EXPECT_EQ(empty->getNewCopyArraySize(), 0);
    EXPECT_EQ(data.getSabunTagTableNum(3), nullptr);
}

TEST(SabunLoad, LookupByPositionTakesTheFirstInFileOrder) {
    Record a;
    a.tag = "cmap";
    a.tablePos = 0;
    // Takes tablePos 0 along from a, so two records claim the same position.
    Record b = a;
    b.tag = "post";
    MakeSabunData data;
    ASSERT_TRUE(load(makeSabun({a, b}, 100), data));
    char tag[5];
    data.getSabunTagTableNum(0)->getTagName(tag);
    EXPECT_STREQ(tag, "cmap");
}

TEST(SabunLoad, RefusesWhatRunsPastTheEnd) {
    const Bytes good = makeSabun({changed("CFF ", 0, {{1, 2, 3}}, {{0, text("abcd")}})}, 100);
    // Record 0 starts after the 53-byte header and keeps its sabunOffset 6 bytes in. Within its
    // block the copy count is at 0, the one copy at 4, the insert count at 16, the insert's offset
    // at 20, its length at 24 and its data at 28.
    const uint32_t block = get32(good, 53 + 6);

    auto with32 = [](Bytes b, size_t at, uint32_t v) {
        set32(b, at, v);
        return b;
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    Bytes fourRecords = good;
    fourRecords[44] = 4;  // tagNum larger than the records in the file
    Record head;
    head.tag = "head";
    head.up_datalength = 54;
    // With no block behind it, record 0 ends the file, so a count of 2 asks for a record that has
    // no bytes at all.
    Bytes twoRecordsOneStored = makeSabun({head}, 100);
    twoRecordsOneStored[44] = 2;

    using Reason = MakeSabunData::Reason;
    struct Case {
        const char* name;
        Bytes file;
        Reason reason;
        int32_t failedRecord;
    };
    // Some values would pass a check done in 32 bits: 0x15555556 copies of 12 bytes come to 2^32 +
    // 8, which wraps to 8, and insert data at 28 with length 0xFFFFFFFC would seem to end at 24.
    // Length 5 is just one more than the 4 bytes stored. A failed record of -1 means the load
    // stopped before it reached any record.
    const std::vector<Case> bad = {
        {"empty", {}, Reason::kEmpty, -1},
        {"shorter than the header", cut(good, 52), Reason::kShortHeader, -1},
        // Record 1 is read from the block's bytes; its sabunOffset is then the
        // block's copy count and insert data.
        {"records over the block", fourRecords, Reason::kBlockOffsetOutside, 1},
        {"record past the end", twoRecordsOneStored, Reason::kRecordOutside, 1},
        {"sabunOffset at the file length", with32(good, 53 + 6, static_cast<uint32_t>(good.size())),
         Reason::kBlockOffsetOutside, 0},
        {"copy count past the end", with32(good, block, 1000), Reason::kBlockOutside, 0},
        {"copy count that wraps", with32(good, block, 0x15555556), Reason::kBlockOutside, 0},
        {"insert count past the end", with32(good, block + 16, 2), Reason::kBlockOutside, 0},
        {"huge insert count", with32(good, block + 16, 0xFFFFFFFF), Reason::kBlockOutside, 0},
        {"insert length past the end", with32(good, block + 24, 5), Reason::kBlockOutside, 0},
        {"insert length that wraps", with32(good, block + 24, 0xFFFFFFFC), Reason::kBlockOutside, 0},
        {"block cut in the copies", cut(good, block + 10), Reason::kBlockOutside, 0},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no reason is left over from the load before.
        MakeSabunData data;
        EXPECT_FALSE(load(c.file, data));
        EXPECT_EQ(data.getLoadReason(), c.reason) << MakeSabunData::reasonName(data.getLoadReason());
        EXPECT_EQ(data.getFailedRecord(), c.failedRecord);
    }
    // An object that never loaded can be told from one whose file could not be read.
    MakeSabunData data;
    EXPECT_EQ(data.getLoadReason(), Reason::kNotLoaded);
    EXPECT_FALSE(data.loadSabunData("/nonexistent/K-FNT-Sample.dat"));
    EXPECT_EQ(data.getLoadReason(), Reason::kUnreadable);
    MakeSabunData fine;
    EXPECT_TRUE(load(good, fine));
    EXPECT_EQ(fine.getLoadReason(), Reason::kLoaded);
    EXPECT_EQ(fine.getFailedRecord(), -1);
}

TEST(SabunLoad, NoRecordsAndAnUntestedMagic) {
    // A header with no records after it is a complete file and loads with a count of 0.
    Bytes file = makeSabun({}, 12);
    MakeSabunData data;
    ASSERT_TRUE(load(file, data));
    EXPECT_EQ(data.recordCount(), 0);
    // The full load leaves the magic to the quick check.
    file[0] = 's';
    MakeSabunData wrongMagic;
    EXPECT_TRUE(load(file, wrongMagic));
}

TEST(SabunQuickCheck, MagicNameAndRevision) {
    TempDir dir;
    Bytes file = makeSabun({}, 12, "", 0x00020000);
    const std::string longName(32, 'N');
    // Fills the whole name field, bytes 4 to 35; the revision follows in bytes 36 to 39.
    std::copy(longName.begin(), longName.end(), file.begin() + 4);

    char name[255] = {};
    uint32_t version = 0;
    ASSERT_TRUE(MakeSabunData::checkSabunData(dir.write("a", file), name, version));
    EXPECT_EQ(std::string(name), longName);  // all 32 bytes, no terminator of its own
    EXPECT_EQ(version, 0x00020000u);

    // The quick check needs no more than these 40 bytes, so it accepts a file that the full load
    // would refuse as shorter than its header.
    Bytes forty(file.begin(), file.begin() + 40);
    EXPECT_TRUE(MakeSabunData::checkSabunData(dir.write("b", forty), name, version));

    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"39 bytes", Bytes(file.begin(), file.begin() + 39)},
        {"lower-case magic", [&] { Bytes b = file; std::memcpy(b.data(), "sbdf", 4); return b; }()},
        {"three of four", [&] { Bytes b = file; b[3] = 'E'; return b; }()},
    };
    for (const auto& [label, bytes] : bad) {
        // Known values before each call show that a refusal writes to neither output; 7 is only a
        // marker.
        char untouched[255] = {};
        uint32_t v = 7;
        EXPECT_FALSE(MakeSabunData::checkSabunData(dir.write("c", bytes), untouched, v)) << label;
        EXPECT_EQ(untouched[0], 0) << label;
        EXPECT_EQ(v, 7u) << label;
    }
    // The path of a folder is refused as well.
    EXPECT_FALSE(MakeSabunData::checkSabunData(dir.path(), name, version));
}
