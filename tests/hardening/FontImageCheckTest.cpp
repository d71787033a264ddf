// The rules of FontImageCheck, one damaged field at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/FontImageCheck.h"
#include "tests/support/TestBytes.h"
#include "tests/support/SoundFont.h"

using namespace testbytes;
using namespace hardening;
using Reason = FontImageCheck::Reason;

namespace {

// Directory order of makeSoundFont.
constexpr size_t kCff = 0;
// Each constant is an index into the table directory, not a tag, so it must follow the order in
// which makeSoundFont writes its tables. If that order changes, the cases below damage the wrong
// table.
constexpr size_t kCmap = 1;
constexpr size_t kHead = 2;
constexpr size_t kMaxp = 3;
constexpr size_t kName = 4;

// Writes big-endian, as sfnt data requires. The bounds-checked at() makes a wrong position throw
// instead of writing outside the image.
void set16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}

// Reads the offset field 8 bytes into the directory entry; the table's length follows at 12. The
// value comes from the font as it stands, so a case that also changes this field must ask for the
// offset first.
size_t offsetOf(const Bytes& font, size_t entry) {
    return get32(font, entryAt(entry) + 8);
}

// Returns the reason and also requires the two outputs to agree: the boolean must be true exactly
// when the reason is kSound.
Reason check(const Bytes& font) {
    Reason reason = Reason::kSound;
    const bool sound = FontImageCheck::isSoundFontImage(font.data(), font.size(), &reason);
    EXPECT_EQ(sound, reason == Reason::kSound);
    return reason;
}

// One way to break a sound font: `damage` edits the image in place, and `reason` is what the check
// must then report. A case may also expect kSound, which marks the edge of what a rule accepts.
struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    Reason reason;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no damage carries over to the next one.
        Bytes font = makeSoundFont();
        c.damage(font);
        // The streamed check runs only when the comparison fails, to put the reported reason's
        // name in the message.
        EXPECT_EQ(check(font), c.reason) << FontImageCheck::reasonName(check(font));
    }
}

}  // namespace

TEST(FontImageCheck, TheSmallestSoundFontPasses) {
    EXPECT_EQ(check(makeSoundFont()), Reason::kSound);
    EXPECT_EQ(check(makeSoundFont(0)), Reason::kSound);
    EXPECT_EQ(check(makeSoundFont(300)), Reason::kSound);
    // Starts at kSound so that the last expectation proves the call set the reason itself, even
    // for a null image of size 0.
    Reason reason = Reason::kSound;
    EXPECT_FALSE(FontImageCheck::isSoundFontImage(nullptr, 0, &reason));
    EXPECT_EQ(reason, Reason::kDirectoryOutside);
}

// Most cases rewrite the offset (at 8) or the length (at 12) of one directory entry and leave the
// table data alone. The misaligned case adds 2, which keeps the offset even but takes it off a
// four-byte boundary.
TEST(FontImageCheck, TableDirectoryAndTableRanges) {
    // A numTables of 0x1000 needs 12 + 4096 * 16 = 65548 bytes of directory. Offset 76 is 12 + 4 *
    // 16, the start of the fifth and last entry, so that table begins inside the directory.
    runCases({
        {"shorter than the header", [](Bytes& f) { f.resize(11); }, Reason::kDirectoryOutside},
        {"numTables past the image", [](Bytes& f) { set16(f, 4, 0x1000); },
         Reason::kDirectoryOutside},
        {"image ends inside the directory", [](Bytes& f) { f.resize(entryAt(5) - 1); },
         Reason::kDirectoryOutside},
        {"a table past the end", [](Bytes& f) { set32(f, entryAt(kName) + 12, 0x1000); },
         Reason::kTableOutside},
        {"offset and length that wrap",
         [](Bytes& f) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like an end well
             // inside the image. The range check must not be fooled by that sum.
             set32(f, entryAt(kCff) + 8, 0xFFFFFFF0);
             set32(f, entryAt(kCff) + 12, 0x20);
         },
         Reason::kTableOutside},
        {"a table at an odd offset",
         [](Bytes& f) { set32(f, entryAt(kCmap) + 8, get32(f, entryAt(kCmap) + 8) + 2); },
         Reason::kTableMisaligned},
        {"a table inside the directory", [](Bytes& f) { set32(f, entryAt(kHead) + 8, 76); },
         Reason::kTableOverlapsDirectory},
        {"a table over the header", [](Bytes& f) { set32(f, entryAt(kHead) + 8, 0); },
         Reason::kTableOverlapsDirectory},
        {"two tables at one offset",
         [](Bytes& f) { set32(f, entryAt(kName) + 8, get32(f, entryAt(kCmap) + 8)); },
         Reason::kTableOverlap},
        {"a table running into the next",
         [](Bytes& f) { set32(f, entryAt(kCff) + 12, get32(f, entryAt(kCff) + 12) + 4); },
         Reason::kTableOverlap},
        {"an empty table at another's offset holds no bytes",
         [](Bytes& f) {
             // With its own length, name would overlap CFF here. At length 0 it occupies nothing,
             // so equal offsets alone must not count as an overlap.
             set32(f, entryAt(kName) + 8, get32(f, entryAt(kCff) + 8));
             set32(f, entryAt(kName) + 12, 0);
         },
         Reason::kSound},
    });
}

// A table goes missing by changing one letter of its tag, which leaves its range valid, so only
// the lookup fails. The short lengths sit just under what is needed: head has 54 bytes, and
// numGlyphs occupies bytes 4 and 5 of maxp, so 5 bytes cut it in half.
TEST(FontImageCheck, HeadAndMaxp) {
    runCases({
        {"no head", [](Bytes& f) { f[entryAt(kHead) + 3] = 'D'; }, Reason::kHeadMissing},
        {"head of 53 bytes", [](Bytes& f) { set32(f, entryAt(kHead) + 12, 53); },
         Reason::kHeadTooShort},
        {"head magicNumber damaged", [](Bytes& f) { f[offsetOf(f, kHead) + 12] ^= 0xFF; },
         Reason::kHeadMagic},
        {"no maxp", [](Bytes& f) { f[entryAt(kMaxp)] = 'M'; }, Reason::kMaxpMissing},
        {"maxp without numGlyphs", [](Bytes& f) { set32(f, entryAt(kMaxp) + 12, 5); },
         Reason::kMaxpTooShort},
    });
}

TEST(FontImageCheck, CffHeaderAndLeadingIndexes) {
    // Gives a reference into the image at a position counted from the start of the CFF table,
    // valid only while the vector is not resized.
    auto at = [](Bytes& f, size_t field) -> uint8_t& { return f[offsetOf(f, kCff) + field]; };
    // An INDEX starts with a two-byte count, then offSize, then offsets counted from 1. So +2
    // damages offSize, +3 the first offset, and 0xFF in the count's high byte claims at least
    // 65280 entries. An empty INDEX is the count alone; raising it to 1 makes the byte after it be
    // read as offSize.
    runCases({
        {"no CFF table", [](Bytes& f) { f[entryAt(kCff) + 3] = '2'; }, Reason::kCffMissing},
        {"CFF shorter than its header", [](Bytes& f) { set32(f, entryAt(kCff) + 12, 3); },
         Reason::kCffHeader},
        {"major version 2", [&](Bytes& f) { at(f, 0) = 2; }, Reason::kCffHeader},
        {"hdrSize 3", [&](Bytes& f) { at(f, cffat::kHdrSize) = 3; }, Reason::kCffHeader},
        {"hdrSize past the table", [&](Bytes& f) { at(f, cffat::kHdrSize) = 0xFF; },
         Reason::kCffHeader},
        {"offSize 0", [&](Bytes& f) { at(f, cffat::kOffSize) = 0; }, Reason::kCffHeader},
        {"offSize 5", [&](Bytes& f) { at(f, cffat::kOffSize) = 5; }, Reason::kCffHeader},
        {"Name INDEX offSize 0", [&](Bytes& f) { at(f, cffat::kNameIndex + 2) = 0; },
         Reason::kCffNameIndex},
        {"Name INDEX first offset 0", [&](Bytes& f) { at(f, cffat::kNameIndex + 3) = 0; },
         Reason::kCffNameIndex},
        {"Name INDEX data past the table", [&](Bytes& f) { at(f, cffat::kNameIndex + 4) = 0xFF; },
         Reason::kCffNameIndex},
        {"Name INDEX count past the table", [&](Bytes& f) { at(f, cffat::kNameIndex) = 0xFF; },
         Reason::kCffNameIndex},
        {"Top DICT INDEX without a DICT", [&](Bytes& f) { at(f, cffat::kTopDictIndex + 1) = 0; },
         Reason::kCffTopDictIndex},
        {"Top DICT INDEX offsets decreasing",
         [&](Bytes& f) { at(f, cffat::kTopDictIndex + 4) = 0; }, Reason::kCffTopDictIndex},
        {"String INDEX count past the table", [&](Bytes& f) { at(f, cffat::kStringIndex) = 0xFF; },
         Reason::kCffStringIndex},
        {"Global Subr INDEX of one with offSize 0",
         [&](Bytes& f) { at(f, cffat::kGlobalSubrIndex + 1) = 1; }, Reason::kCffGlobalSubrIndex},
    });
}

TEST(FontImageCheck, CffTopDictAndCharStrings) {
    auto at = [](Bytes& f, size_t field) -> uint8_t& { return f[offsetOf(f, kCff) + field]; };
    // The Top DICT opens with a five-byte operand, a prefix and a 32-bit CharStrings offset, so
    // its operator is at 5 and the offset's value at 1.
    const size_t op = cffat::kTopDict + 5;
    runCases({
        {"a reserved byte in the Top DICT", [&](Bytes& f) { at(f, cffat::kTopDict) = 0xFF; },
         Reason::kCffTopDict},
        {"an operand left without an operator", [&](Bytes& f) { at(f, op) = 0x8B; },
         Reason::kCffTopDict},
        {"an escape without its second byte", [&](Bytes& f) { at(f, op) = 0x0C; },
         Reason::kCffTopDict},
        {"a 16-bit operand cut short", [&](Bytes& f) { at(f, op) = 0x1C; }, Reason::kCffTopDict},
        {"a real number without its end nibble",
         [&](Bytes& f) {
             // 0x1E opens a real number, read in half-bytes until one is 0xF. The five 0x11 bytes
             // also cover the operator, so the DICT ends before the number does.
             at(f, cffat::kTopDict) = 0x1E;
             for (size_t i = 1; i <= 5; ++i) {
                 at(f, cffat::kTopDict + i) = 0x11;
             }
         },
         Reason::kCffTopDict},
        {"no CharStrings operator", [&](Bytes& f) { at(f, op) = 0x10; },
         Reason::kCffCharStringsMissing},
        {"a negative CharStrings offset",
         [&](Bytes& f) { set32(f, offsetOf(f, kCff) + cffat::kTopDict + 1, 0xFFFFFFFF); },
         Reason::kCffCharStringsMissing},
        {"a real CharStrings offset",
         [&](Bytes& f) {
             // A well-formed real, 2511111, exactly as long as the integer it replaces. The
             // operator behind it stays intact, so the refusal comes from the operand's type and
             // not from a broken DICT.
             const uint8_t real[] = {0x1E, 0x25, 0x11, 0x11, 0x1F};
             std::copy(std::begin(real), std::end(real),
                       f.begin() + static_cast<long>(offsetOf(f, kCff) + cffat::kTopDict));
         },
         Reason::kCffCharStringsMissing},
        {"CharStrings offset past the table",
         [&](Bytes& f) { set32(f, offsetOf(f, kCff) + cffat::kTopDict + 1, 0x1000); },
         Reason::kCffCharStringsIndex},
        {"CharStrings offSize 5", [&](Bytes& f) { at(f, cffat::kCharStringsIndex + 2) = 5; },
         Reason::kCffCharStringsIndex},
        {"CharStrings data past the table",
         [&](Bytes& f) { at(f, cffat::kCharStringsIndex + 3 + 7) = 0x40; },
         Reason::kCffCharStringsIndex},
        {"CharStrings count differs from numGlyphs",
         [](Bytes& f) { f[offsetOf(f, kMaxp) + 5] += 1; }, Reason::kCffGlyphCount},
        {"CharStrings offset at the empty String INDEX",
         [&](Bytes& f) { set32(f, offsetOf(f, kCff) + cffat::kTopDict + 1, cffat::kStringIndex); },
         Reason::kCffGlyphCount},
    });
}

// A subtable offset is accepted only if the two-byte format field fits in the table; a font
// without a cmap passes.
TEST(FontImageCheck, CmapSubtableOffsets) {
    // makeCmap: 36 bytes, the encoding record's offset at 8.
    auto subtable = [](Bytes& f, uint32_t offset) { set32(f, offsetOf(f, kCmap) + 8, offset); };
    // Nine encoding records need 4 + 9 * 8 = 76 bytes, more than the 36 there are. Offset 34
    // leaves exactly the two format bytes and passes, while 35 leaves one. 0xFFFFFFFF would wrap
    // to 1 if 2 were added in 32 bits.
    runCases({
        {"encoding records past the table", [](Bytes& f) { set16(f, offsetOf(f, kCmap) + 2, 9); },
         Reason::kCmapHeader},
        {"cmap shorter than its header", [](Bytes& f) { set32(f, entryAt(kCmap) + 12, 3); },
         Reason::kCmapHeader},
        {"offset at the table's end", [&](Bytes& f) { subtable(f, 36); },
         Reason::kCmapSubtableOutside},
        {"format field cut by the end", [&](Bytes& f) { subtable(f, 35); },
         Reason::kCmapSubtableOutside},
        {"offset far away", [&](Bytes& f) { subtable(f, 0xFFFFFFFF); },
         Reason::kCmapSubtableOutside},
        {"format field the last two bytes", [&](Bytes& f) { subtable(f, 34); }, Reason::kSound},
        {"no cmap at all", [](Bytes& f) { f[entryAt(kCmap)] = 'C'; }, Reason::kSound},
    });
}

// Guards against rules too strict for the fixture fonts, since the cases above start from a
// generated one.
TEST(FontImageCheck, EveryFixtureIsSound) {
    for (const char* name :
         {"TokiwazaPro-R-1.000.otf", "TokiwazaPro-R-1.100.otf", "TokiwazaPro-M-1.000.otf",
          "TokiwazaPro-M-1.100.otf", "TokiwazaPro-B-1.000.otf", "TokiwazaPro-B-1.100.otf"}) {
        SCOPED_TRACE(name);
        const Bytes font = readAll(std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name);
        // Stops the test here, so that an empty read is not reported as a damaged directory.
        ASSERT_FALSE(font.empty());
        EXPECT_EQ(check(font), Reason::kSound) << FontImageCheck::reasonName(check(font));
    }
}
