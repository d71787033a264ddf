// A damaged sabun file of a fixture pair. Some single-byte flips of it still
// rebuild a font the structural checks accept (bytes inside the data that
// an insert carries); with the digest file that `sabun make` writes beside
// it, every such font is refused with 2 and nothing is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "tests/support/TestBytes.h"
#include "tools/sabun/SabunMaker.h"

using namespace testbytes;

namespace {

std::string fixture(const std::string& name) {
    return std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name;
}

struct Applied {
    int32_t result = -1;
    TableDigest::Result digest = TableDigest::Result::kNotChecked;
    bool bWrote = false;
};

Applied apply(const std::string& fontPath, const std::string& sabunPath, const std::string& out) {
    OpenTypeManager manager;
    Applied applied;
    applied.result = manager.loadInstalledFont(fontPath, nullptr, nullptr, 1, 0);
    if (applied.result == kUpdateOK) {
        applied.result =
            manager.creatFontFileDiff(fontPath, sabunPath, out, nullptr, nullptr, 1, 0);
    }
    applied.digest = manager.getDigestResult();
    applied.bWrote = exists(out);
    std::remove(out.c_str());
    return applied;
}

}  // namespace

TEST(DamagedSabun, AFlipThatStillInstallsIsRefusedWithTheDigestFile) {
    TempDir dir;
    const std::string older = fixture("TokiwazaPro-R-1.000.otf");
    const std::string sabunPath = dir.file("K-FNT-TokiwazaPro-R.dat");
    const std::string digestPath = TableDigest::digestPath(sabunPath);
    SabunMaker::Summary summary;
    std::string error;
    ASSERT_TRUE(SabunMaker::make(older, fixture("TokiwazaPro-R-1.100.otf"), sabunPath, 0, summary,
                                 error))
        << error;
    ASSERT_TRUE(exists(digestPath));
    const Bytes sabun = readAll(sabunPath);
    const Bytes digest = readAll(digestPath);
    const std::string out = dir.file("new.otf");

    const Applied sound = apply(older, sabunPath, out);
    EXPECT_EQ(sound.result, kUpdateOK);
    EXPECT_EQ(sound.digest, TableDigest::Result::kMatch);

    // Without the digest file. The last bytes of the file are insert data:
    // the first flip from the end that the structural checks let through.
    std::remove(digestPath.c_str());
    size_t flippedAt = sabun.size();
    for (size_t at = sabun.size(); at-- > sabun.size() - 400 && flippedAt == sabun.size();) {
        Bytes damaged = sabun;
        damaged[at] ^= 0x01;
        dir.write("K-FNT-TokiwazaPro-R.dat", damaged);
        if (apply(older, sabunPath, out).result == kUpdateOK) {
            flippedAt = at;
        }
    }
    ASSERT_LT(flippedAt, sabun.size()) << "no flip of the last 400 bytes installs a font";

    dir.write("K-FNT-TokiwazaPro-R.dat.sha256", digest);
    const Applied refused = apply(older, sabunPath, out);
    EXPECT_EQ(refused.result, kUpdateErrorFont);
    EXPECT_EQ(refused.digest, TableDigest::Result::kMismatch);
    EXPECT_FALSE(refused.bWrote);
}
