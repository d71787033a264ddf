/*
 * Tests how one font table is rebuilt from its installed copy and a sabun record, which either
 * leaves it unchanged or gives copy and insert instructions. Each case passes a record and the
 * installed bytes to the fixture, which writes both files, loads them and finds the table. Calling
 * rebuild then fills the buffer, and only after that do result and guardsKept have anything to
 * look at. The outcome is compared with expected bytes spelled out in the case, and with the new
 * directory entry and its checksum.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/OpenTypeManager.h"
#include "sabun/MakeSabunData.h"
#include "tests/support/TestBytes.h"

using namespace testbytes;

namespace {

// Loads an installed font holding one "CFF " table and a sabun file with one
// record for it, then rebuilds the table into a zero-filled room of its
// rounded length with guard bytes on either side.
struct RebuildFixture {
    static constexpr size_t kGuard = 8;
    static constexpr uint8_t kGuardByte = 0xEE;

    // Declared first so that it is destroyed last, after the manager and the sabun data that were
    // loaded from files in it.
    TempDir dir;
    OpenTypeManager manager;
    MakeSabunData sabun;
    TagObj* table = nullptr;
    Bytes buffer;

    // A constructor cannot hold ASSERT macros, since they return from the function, so a failed
    // load is only recorded here and the test goes on.
    RebuildFixture(const Bytes& installedTable, const Record& record) : m_record(record) {
        const Bytes font = makeFont({{"CFF ", installedTable}, {"head", makeHead()}});
        EXPECT_EQ(manager.loadOpenTypeDiff(dir.write("f.otf", font), nullptr, nullptr, 1, 0),
                  kUpdateOK);
        EXPECT_TRUE(sabun.loadSabunData(dir.write("s.dat", makeSabun({record}, 1000))));
        table = manager.getTagObjectName("CFF ");
    }
    // Rounds the record's length up to a whole word: 10 gives (10 + 3) / 4 * 4 = 12, while 8 stays
    // 8.
    bool rebuild() { return rebuild((m_record.up_datalength + 3) / 4 * 4); }
    bool rebuild(size_t room) {
        // Guard, room and guard are laid down in turn. For a room of 12 the buffer is 8 + 12 + 8 =
        // 28 bytes, and only the middle 12 are offered for writing.
        buffer.assign(kGuard, kGuardByte);
        buffer.resize(kGuard + room, 0);
        buffer.resize(kGuard + room + kGuard, kGuardByte);
        return table->createUpdateTagObject(*sabun.getSabunTagTableNum(m_record.tablePos),
                                            buffer.data() + kGuard, room);
    }
    Bytes result() const {
        return Bytes(buffer.begin() + kGuard, buffer.end() - static_cast<long>(kGuard));
    }
    // Needs an earlier rebuild, because the iterators assume a full guard at each end.
    bool guardsKept() const {
        return std::all_of(buffer.begin(), buffer.begin() + kGuard,
                           [](uint8_t b) { return b == kGuardByte; }) &&
               std::all_of(buffer.end() - static_cast<long>(kGuard), buffer.end(),
                           [](uint8_t b) { return b == kGuardByte; });
    }
    Record m_record;
};

Record unchanged(uint32_t length, uint32_t offset = 64) {
    Record r;
    r.tag = "CFF ";
    r.tablePos = 0;
    r.dataPos = 5;
    r.up_datalength = length;
    r.up_dataOffset = offset;
    return r;
}

// A copy is source offset, length and target offset, with the source counted from the start of the
// installed table. An insert is a target offset and its bytes.
Record changedRecord(uint32_t length, std::vector<Copy> copies, std::vector<Insert> inserts) {
    Record r = unchanged(length);
    r.changed = true;
    r.copies = std::move(copies);
    r.inserts = std::move(inserts);
    return r;
}

}  // namespace

TEST(TableRebuild, UnchangedTableIsCopiedWithItsChecksum) {
    const Bytes installed = text("0123456789");
    RebuildFixture f(installed, unchanged(10, 0x200));
    ASSERT_TRUE(f.rebuild());
    Bytes expected = installed;
    expected.resize(12, 0);
    EXPECT_EQ(f.result(), expected);
    const _TableList entry = f.table->getNewTableList();
    EXPECT_EQ(entry.offset, 0x200u);
    // The entry keeps the true length, 10, while the checksum covers all 12 bytes, pad included.
    EXPECT_EQ(entry.length, 10u);
    EXPECT_EQ(entry.checksum, checksum(expected.data(), 12));
    EXPECT_EQ(std::string(entry.tag, 4), "CFF ");
}

TEST(TableRebuild, UnchangedTableOfAnotherLengthFails) {
    // Lengths 10 and 11 both round to a room of 12, so only the true lengths can give the mismatch
    // away.
    RebuildFixture f(text("0123456789"), unchanged(11));
    EXPECT_FALSE(f.rebuild());
}

TEST(TableRebuild, InstructionsBuildTheTable) {
    const Bytes installed = text("ABCDEFGHIJKLMNOP");
    struct Case {
        const char* name;
        Record record;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"no instructions give zeros", changedRecord(6, {}, {}), Bytes(8, 0)},
        {"copies then inserts, later writes win",
         changedRecord(13, {{0, 4, 0}, {8, 4, 4}, {2, 2, 9}}, {{2, text("xy")}, {10, text("z")}}),
         [] {
             // The copies leave ABCDIJKL, a gap at 8 and CD at 9. Then xy covers the CD at 2 and z
             // covers the D at 10; bytes 11 to 15 are never written.
             Bytes b = text("ABxyIJKL");
             b.push_back(0);
             b.push_back('C');
             b.push_back('z');
             b.resize(16, 0);
             return b;
         }()},
        // Runs that do not overlap are summed as they are copied, each at
        // its place in its words.
        {"runs side by side at odd places",
         changedRecord(13, {{0, 3, 0}, {5, 4, 3}}, {{7, text("xyz")}, {10, text("w")}}),
         [] {
             Bytes b = text("ABCFGHIxyzw");
             b.resize(16, 0);
             return b;
         }()},
        {"a long insert from an odd place", changedRecord(40003, {{0, 3, 0}}, {{3, Bytes(40000, 0xA5)}}),
         [] {
             Bytes b = text("ABC");
             b.resize(40003, 0xA5);
             b.resize(40004, 0);
             return b;
         }()},
        {"empty table", changedRecord(0, {{0, 0, 0}}, {{0, {}}}), Bytes{}},
        // A write into the pad past the table's length does not reach the font.
        {"pad bytes stay zero", changedRecord(5, {{0, 8, 0}}, {{6, text("qq")}}),
         [] {
             // The copy brings ABCDEFGH and the insert puts qq at 6, yet only the first 5 bytes
             // may remain.
             Bytes b = text("ABCDE");
             b.resize(8, 0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RebuildFixture f(installed, c.record);
        ASSERT_TRUE(f.rebuild());
        EXPECT_EQ(f.result(), c.expected);
        EXPECT_TRUE(f.guardsKept());
        EXPECT_EQ(f.table->getByte4Length(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(f.table->getNewTableList().length, c.record.up_datalength);
        EXPECT_EQ(f.table->getNewTableList().checksum, checksum(c.expected.data(), c.expected.size()));
        EXPECT_EQ(f.table->getTableNum(), 0);
    }
}

TEST(TableRebuild, InstructionsOutsideEitherBufferFail) {
    const Bytes installed = text("ABCDEFGHIJKLMNOP");
    // The installed image is 12 + 32 + 16 + 56 = 116 bytes; the CFF table starts at 44.
    const std::vector<std::pair<const char*, Record>> cases = {
        {"source past the image", changedRecord(8, {{60, 16, 0}}, {})},
        {"source offset wraps", changedRecord(8, {{0xFFFFFFFF, 2, 0}}, {})},
        {"copy past the new table", changedRecord(8, {{0, 4, 5}}, {})},
        {"insert past the new table", changedRecord(6, {}, {{6, text("abc")}})},
        {"insert offset wraps", changedRecord(6, {}, {{0xFFFFFFFE, text("abc")}})},
    };
    // From 44, a source at 60 with length 16 would end at 120, past 116. In 32-bit arithmetic the
    // wrapping source would come to 43 and the wrapping insert would end at 1, so a check on the
    // wrapped sum would let both through. An insert may run into the pad, up to 8 for a length of
    // 6, but 6 + 3 = 9 is too far.
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        RebuildFixture f(installed, record);
        EXPECT_FALSE(f.rebuild());
        EXPECT_TRUE(f.guardsKept());
    }
    // The room must be the new length rounded up to a word.
    RebuildFixture shortRoom(installed, changedRecord(8, {{0, 8, 0}}, {}));
    EXPECT_FALSE(shortRoom.rebuild(4));
    EXPECT_TRUE(shortRoom.guardsKept());
    // Reading past the installed table but inside the image is allowed.
    const Record intoNextTable = changedRecord(8, {{16, 8, 0}}, {});
    // The source runs from 44 + 16 = 60 to 68, which lies in the head table.
    RebuildFixture f(installed, intoNextTable);
    EXPECT_TRUE(f.rebuild());
}
