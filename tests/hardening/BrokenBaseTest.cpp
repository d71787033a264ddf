// A sabun file applied to a base it was not made for: another revision
// that the identity check would let through (the engine is called directly
// here), or a damaged copy of the right one. A damaged copy is refused with
// 2 at its load, since its tables no longer sum to their checksums. Where
// the checksums were made to fit the damage, or the base is another
// revision, the copies carry the wrong bytes into the new font; the engine
// refuses the image with 2 after the checksum step and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FontImageCheck.h"
#include "engine/OpenTypeManager.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/TestBytes.h"
#include "tests/support/CopySabun.h"
#include "tests/support/SoundFont.h"
#include "tools/sabun/SabunMaker.h"

using namespace testbytes;
using namespace hardening;

namespace {

// Where a refusal of the new image shows: every step up to the checksum
// adjustment reported, the write (90) never reached.
const std::vector<int32_t> kRefusedAfterChecksum = {40, 55, 65, 75};

struct Applied {
    int32_t loadResult = -1;
    OpenTypeManager::LoadReason loadReason = OpenTypeManager::LoadReason::kNotLoaded;
    int32_t result = -1;
    std::vector<int32_t> steps;
    bool bWrote = false;
    bool bInstalledUnchanged = false;
    Bytes output;
};

// Loads `installed` from a file of a temporary folder and assembles the new
// font from `sabun` into another file there.
Applied applySabun(const Bytes& installed, const Bytes& sabun) {
    TempDir dir;
    const std::string fontPath = dir.write("installed.otf", installed);
    const std::string sabunPath = dir.write("revision.dat", sabun);
    const std::string outPath = dir.file("new.otf");
    OpenTypeManager manager;
    Applied applied;
    applied.loadResult = manager.loadOpenTypeDiff(fontPath, nullptr, nullptr, 1, 0);
    applied.loadReason = manager.getLoadReason();
    if (applied.loadResult != kUpdateOK) {
        applied.bInstalledUnchanged = readAll(fontPath) == installed;
        return applied;
    }
    OpenTypeManager::SerialNumber serial{};
    EXPECT_TRUE(manager.getSerialNumber(serial));
    manager.setSerialNumber(serial);
    ProgressRecorder progress;
    applied.result = manager.creatFontFileDiff(fontPath, sabunPath, outPath,
                                               &ProgressRecorder::callback, &progress, 1, 0);
    applied.steps = progress.steps();
    applied.bWrote = exists(outPath);
    applied.bInstalledUnchanged = readAll(fontPath) == installed;
    if (applied.bWrote) {
        applied.output = readAll(outPath);
    }
    return applied;
}

void expectRefused(const Applied& applied) {
    EXPECT_EQ(applied.loadResult, kUpdateOK);
    EXPECT_EQ(applied.result, kUpdateErrorFont);
    EXPECT_EQ(applied.steps, kRefusedAfterChecksum);
    EXPECT_FALSE(applied.bWrote);
    EXPECT_TRUE(applied.bInstalledUnchanged);
}

void expectRefusedAtLoad(const Applied& applied) {
    EXPECT_EQ(applied.loadResult, kUpdateErrorFont);
    EXPECT_EQ(applied.loadReason, OpenTypeManager::LoadReason::kTableChecksum);
    EXPECT_TRUE(applied.bInstalledUnchanged);
}

// The damaged bytes, with checksums that fit them.
Bytes withChecksumsFitted(Bytes font) {
    fixChecksums(font);
    return font;
}

void expectRevised(const Applied& applied) {
    EXPECT_EQ(applied.result, kUpdateOK);
    ASSERT_TRUE(applied.bWrote);
    FontImageCheck::Reason reason = FontImageCheck::Reason::kSound;
    EXPECT_TRUE(
        FontImageCheck::isSoundFontImage(applied.output.data(), applied.output.size(), &reason))
        << FontImageCheck::reasonName(reason);
}

std::string fixture(const std::string& name) {
    return std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name;
}

}  // namespace

TEST(BrokenBase, HandMadeCopiesOfTheWrongCffAreRefused) {
    // The new revision has two glyphs more. Its CFF copies header, Name,
    // Top DICT, String and Global Subr INDEXes (25 bytes) out of the base
    // and carries the new CharStrings INDEX.
    const Bytes base = makeSoundFont(3);
    const Bytes target = makeSoundFont(5);
    const Bytes sabun = handMadeCopySabun(base, target);

    expectRevised(applySabun(base, sabun));

    // Another revision whose CFF name is longer: every copied INDEX after
    // the Name INDEX lands one byte off.
    SCOPED_TRACE("another revision");
    expectRefused(applySabun(makeSoundFont(3, "AB"), sabun));

    Bytes damaged = base;
    uint32_t cff = 0;
    uint32_t length = 0;
    ASSERT_TRUE(findTable(damaged, "CFF ", cff, length));
    damaged[cff + cffat::kTopDictIndex + 2] = 0;  // the Top DICT INDEX offSize
    SCOPED_TRACE("damaged base");
    expectRefusedAtLoad(applySabun(damaged, sabun));
    expectRefused(applySabun(withChecksumsFitted(damaged), sabun));
}

class FixtureBrokenBase : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureBrokenBase, SabunFileOnTheNewerRevisionOrADamagedCopyIsRefused) {
    const std::string weight = GetParam();
    const std::string olderPath = fixture("TokiwazaPro-" + weight + "-1.000.otf");
    const std::string newerPath = fixture("TokiwazaPro-" + weight + "-1.100.otf");
    const Bytes older = readAll(olderPath);
    const Bytes newer = readAll(newerPath);
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(newer.empty());

    // Two makers that copy out of the base: this folder's and `sabun make`.
    const std::vector<Record> records = copyRecordsFor(older, newer);
    size_t cffCopies = 0;
    for (const Record& r : records) {
        if (r.tag == "CFF ") {
            cffCopies = r.copies.size();
        }
    }
    ASSERT_GT(cffCopies, 0u) << "the sabun file must copy out of the base's CFF";
    TempDir made;
    SabunMaker::Summary summary;
    std::string error;
    ASSERT_TRUE(SabunMaker::make(olderPath, newerPath, made.file("made.sabun"), 0, summary, error))
        << error;
    ASSERT_GT(summary.copies, 0u);
    const struct {
        const char* maker;
        Bytes sabun;
    } sabunFiles[] = {
        {"copy records", makeSabun(records, static_cast<uint32_t>(newer.size()),
                                   "K-FNT Tokiwaza Pro " + weight, 0x00011999)},
        {"sabun make", readAll(made.file("made.sabun"))},
    };

    for (const auto& file : sabunFiles) {
        SCOPED_TRACE(file.maker);
        // Made for the older revision, it revises the older revision.
        expectRevised(applySabun(older, file.sabun));
        {
            SCOPED_TRACE("applied to the newer revision");
            expectRefused(applySabun(newer, file.sabun));
        }
        {
            // A lost sector: 512 zero bytes where the older copy's CFF begins.
            SCOPED_TRACE("applied to a damaged copy of the older revision");
            Bytes damaged = older;
            uint32_t cff = 0;
            uint32_t length = 0;
            ASSERT_TRUE(findTable(damaged, "CFF ", cff, length));
            const size_t sector = cff / 512 * 512;
            std::fill(damaged.begin() + static_cast<long>(sector),
                      damaged.begin() + static_cast<long>(sector + 512), 0);
            expectRefusedAtLoad(applySabun(damaged, file.sabun));
            expectRefused(applySabun(withChecksumsFitted(damaged), file.sabun));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Weights, FixtureBrokenBase, ::testing::Values("R", "M", "B"));
