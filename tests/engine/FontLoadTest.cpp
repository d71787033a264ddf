/*
 * Tests loading an installed font: which files are accepted, how a refusal is explained, and what
 * the manager holds afterwards. Most cases build a small font in memory, damage one field, write
 * it to a temporary directory and load it with a fresh manager. The result code, the reported
 * steps, the record count, the reason and the failed entry are then compared together, which shows
 * how far the load got before it ended.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/OpenTypeManager.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/TestBytes.h"

using namespace testbytes;

namespace {

using LoadReason = OpenTypeManager::LoadReason;

// records counts the directory entries recorded by the time loading ended, so it can be above zero
// for a refused font. failedEntry is the zero-based directory index of the entry at fault, or -1
// when no single entry is to blame.
struct LoadCase {
    const char* name;
    Bytes file;
    int32_t result;
    std::vector<int32_t> steps;
    size_t records;
    LoadReason reason;
    int32_t failedEntry = -1;
};

Bytes truncated(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// field is a byte offset inside the 16-byte directory entry: 4 for the checksum, 8 for the table's
// offset and 12 for its length. The font is taken by value, so the caller's copy stays intact.
Bytes withEntry(Bytes font, size_t entry, size_t field, uint32_t value) {
    set32(font, 12 + 16 * entry + field, value);
    return font;
}

}  // namespace

TEST(FontLoad, AcceptsAndRefusesByHeaderTagsAndBounds) {
    const Bytes good = makeFont({{"CFF ", Bytes(20, 1)}, {"head", makeHead()}, {"cmap", Bytes(6, 2)}});
    Bytes twelve = text("OTTO");
    twelve.resize(12, 0);
    Bytes elevenOtto = twelve;
    elevenOtto.resize(11);
    // Checksums: a flipped byte is damage; head's checkSumAdjustment and the
    // pad after a table's last bytes do not count.
    Bytes flipped = good;
    // Entry 1 is head, and the value at byte 8 of its entry is where the table starts. Byte 20 of
    // the table lies past checkSumAdjustment, which fills bytes 8 to 11, so this change does
    // count.
    flipped[get32(flipped, 12 + 16 * 1 + 8) + 20] ^= 0x40;
    Bytes adjusted = good;
    set32(adjusted, get32(adjusted, 12 + 16 * 1 + 8) + 8, 0x12345678);
    Bytes padFilled = good;
    padFilled[get32(good, 12 + 32 + 8) + 6] = 0xEE;  // after the 6 cmap bytes
    // Seven bytes leave a single pad byte at the end of the file, so cutting one byte removes
    // padding and no table data.
    const Bytes oddLast = makeFont({{"head", makeHead()}, {"cmap", Bytes(7, 2)}});

    // The record counts show the order of the checks. A directory cut off in its third entry
    // records nothing, because its extent is checked before any entry is taken. A bad tag or bound
    // keeps the entries before it, so DSIG in second place leaves 1. Checksums come after all
    // entries are recorded, so those cases leave 3. In the wrapping case 0xFFFFFFFC + 54 would be
    // 50 in 32 bits and look as if it were inside the file. Refused files never report step 30.
    const std::vector<LoadCase> cases = {
        {"three accepted tables", good, kUpdateOK, {10, 20, 30}, 3, LoadReason::kLoaded},
        {"TrueType outlines", makeFont({{"head", makeHead()}}, std::string("\0\1\0\0", 4)),
         kUpdateErrorFont, {10, 20}, 0, LoadReason::kNotCff},
        {"DSIG table", makeFont({{"head", makeHead()}, {"DSIG", Bytes(8, 0)}}), kUpdateErrorFont,
         {10, 20}, 1, LoadReason::kTagNotAccepted, 1},
        {"kern table", makeFont({{"kern", Bytes(8, 0)}}), kUpdateErrorFont, {10, 20}, 0,
         LoadReason::kTagNotAccepted, 0},
        {"CFF2 table", makeFont({{"CFF2", Bytes(8, 0)}}), kUpdateErrorFont, {10, 20}, 0,
         LoadReason::kTagNotAccepted, 0},
        {"no tables", makeFont({}), kUpdateOK, {10, 20, 30}, 0, LoadReason::kLoaded},
        {"exactly twelve bytes", twelve, kUpdateOK, {10, 20, 30}, 0, LoadReason::kLoaded},
        {"empty file", Bytes{}, kUpdateErrorFont, {10, 20}, 0, LoadReason::kNotCff},
        {"eleven bytes", elevenOtto, kUpdateErrorFont, {10, 20}, 0, LoadReason::kNotCff},
        {"directory past the end", truncated(good, 12 + 16 * 2 + 8), kUpdateErrorFont, {10, 20}, 0,
         LoadReason::kDirectoryOutside},
        {"table past the end", withEntry(good, 2, 12, 0x7FFFFFF0), kUpdateErrorFont, {10, 20}, 2,
         LoadReason::kTableOutside, 2},
        {"table offset wraps", withEntry(good, 1, 8, 0xFFFFFFFC), kUpdateErrorFont, {10, 20}, 1,
         LoadReason::kTableOutside, 1},
        {"a head byte flipped", flipped, kUpdateErrorFont, {10, 20}, 3, LoadReason::kTableChecksum,
         1},
        {"a directory checksum off by one", withEntry(good, 2, 4, get32(good, 12 + 32 + 4) + 1),
         kUpdateErrorFont, {10, 20}, 3, LoadReason::kTableChecksum, 2},
        {"head checkSumAdjustment not counted", adjusted, kUpdateOK, {10, 20, 30}, 3,
         LoadReason::kLoaded},
        {"pad byte after a table not counted", padFilled, kUpdateOK, {10, 20, 30}, 3,
         LoadReason::kLoaded},
        {"last table without its pad", truncated(oddLast, oddLast.size() - 1), kUpdateOK,
         {10, 20, 30}, 2, LoadReason::kLoaded},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("font.otf", c.file);
        OpenTypeManager manager;
        ProgressRecorder progress;
        EXPECT_EQ(manager.loadOpenTypeDiff(path, &ProgressRecorder::callback, &progress, 1, 0),
                  c.result);
        EXPECT_EQ(progress.steps(), c.steps);
        EXPECT_EQ(static_cast<size_t>(manager.tagObjectCount()), c.records);
        EXPECT_EQ(manager.getLoadReason(), c.reason)
            << OpenTypeManager::loadReasonName(manager.getLoadReason());
        EXPECT_EQ(manager.getLoadFailedEntry(), c.failedEntry);
    }
}

TEST(FontLoad, ReportsItsMessagesAndRecordsTheDirectory) {
    TempDir dir;
    const Bytes font = makeFont({{"CFF ", Bytes(5, 7)}, {"head", makeHead()}, {"head", makeHead(2)}});
    const std::string path = dir.write("K-FNT-Sample.otf", font);
    OpenTypeManager manager;
    ProgressRecorder progress;
    ASSERT_EQ(manager.loadOpenTypeDiff(path, &ProgressRecorder::callback, &progress, 3, 1),
              kUpdateOK);
    ASSERT_EQ(progress.reports.size(), 3u);
    EXPECT_EQ(progress.reports[0].message1, path + "の改訂をしています。");
    EXPECT_EQ(progress.reports[0].message2, "K-FNT-Sample.otfのファイルをオープンしています。");
    EXPECT_EQ(progress.reports[1].message2, "K-FNT-Sample.otfのファイルを読み込んでいます。");
    EXPECT_EQ(progress.reports[2].message2, "タグデータを読み込みました。");
    // Second of three runs at step 10: 100 / 3 gives 33 for the finished run, and 10 / 3 gives 3
    // for this one.
    EXPECT_EQ(progress.reports[0].overall, 33 + 3);

    const TagObj* cff = manager.getTagObjectName("CFF ");
    ASSERT_NE(cff, nullptr);
    EXPECT_EQ(cff->getTableList().length, 5u);
    EXPECT_EQ(cff->getByte4Length(), 8);
    EXPECT_EQ(cff->getTopDataAddress()[0], 7);
    EXPECT_EQ(cff->getObjectType(), 2);
    EXPECT_EQ(manager.getObjectType(), 0);
    // Two entries with one tag: both recorded, lookup gives the first.
    EXPECT_EQ(manager.getTagObjectName("head"), manager.getTagObjectIndex(1));
    EXPECT_NE(manager.getTagObjectIndex(2), nullptr);
    // A tag is matched with its trailing space, so the three-letter form finds nothing.
    EXPECT_EQ(manager.getTagObjectName("CFF"), nullptr);
    EXPECT_EQ(manager.getTagObjectIndex(3), nullptr);
}

TEST(FontLoad, StopsAtEachStepAndHandlesAMissingFile) {
    TempDir dir;
    const std::string path = dir.write("f.otf", makeFont({{"head", makeHead()}}));
    // Each stop value needs its own manager and recorder, so that no records or steps are left
    // over from the round before.
    for (int32_t stop : {10, 20, 30}) {
        OpenTypeManager manager;
        ProgressRecorder progress;
        progress.stopAt = stop;
        EXPECT_EQ(manager.loadOpenTypeDiff(path, &ProgressRecorder::callback, &progress, 1, 0),
                  kUpdateStopped);
        EXPECT_EQ(progress.steps().back(), stop);
        EXPECT_EQ(manager.getLoadReason(), LoadReason::kStopped);
    }
    OpenTypeManager manager;
    ProgressRecorder progress;
    EXPECT_EQ(manager.loadOpenTypeDiff(dir.file("missing.otf"), &ProgressRecorder::callback,
                                       &progress, 1, 0),
              kUpdateErrorFont);
    // Unlike a file refused for its content, a missing one still goes through all three reports.
    // The step list therefore does not tell success from failure; the result and the reason do.
    EXPECT_EQ(progress.steps(), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(manager.getLoadReason(), LoadReason::kUnreadable);
}

TEST(FontLoad, HeaderCheckFillsTheRecord) {
    OpenTypeManager manager;
    _sfntHeader header;
    // A TrueType version with 9 tables: the check refuses it but still fills the header, with the
    // big-endian fields converted to numbers. Eleven bytes are too few for a header, and then the
    // record is left as it was.
    const uint8_t bytes[12] = {0, 1, 0, 0, 0, 9, 0, 0x80, 0, 3, 0, 0x10};
    EXPECT_FALSE(manager.checkOpenTypeHeader(bytes, 12, header));
    EXPECT_EQ(header.numTables, 9);
    EXPECT_EQ(header.rangeShift, 0x10);
    _sfntHeader untouched;
    EXPECT_FALSE(manager.checkOpenTypeHeader(bytes, 11, untouched));
    EXPECT_EQ(untouched.numTables, 0);
    const uint8_t otto[12] = {'O', 'T', 'T', 'O', 0, 1};
    EXPECT_TRUE(manager.checkOpenTypeHeader(otto, 12, header));
    // version keeps the four bytes in file order, so it is compared as bytes and not as a number.
    EXPECT_EQ(std::memcmp(&header.version, "OTTO", 4), 0);
}
