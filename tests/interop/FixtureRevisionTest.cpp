// Each fixture's older revision revised into the newer one through a sabun
// file, and the result read by FreeType and the OpenType Sanitizer.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "engine/TableDigest.h"
#include "tests/support/TestBytes.h"
#include "tools/sabun/SabunWriter.h"

using namespace testbytes;

namespace {

std::string fixture(const std::string& name) {
    return std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name;
}

std::map<std::string, Bytes> tablesOf(const Bytes& font) {
    std::map<std::string, Bytes> tables;
    for (const _TableList& entry : directory(font)) {
        tables[tagOf(entry)] = tableBytes(font, tagOf(entry));
    }
    return tables;
}

// The (platform, encoding, language) string of name ID 13.
Bytes serialRecord(const Bytes& name, uint16_t platform) {
    const SfntNameRecords names(name.data(), name.size());
    for (const SfntNameRecord& r : names) {
        if (r.platformID == platform && r.nameID == 13 && names.stringInside(r)) {
            const uint8_t* string = names.string(r);
            return Bytes(string, string + r.length);
        }
    }
    return {};
}

Bytes trimZeros(Bytes b) {
    while (!b.empty() && b.back() == 0) {
        b.pop_back();
    }
    return b;
}

class FixtureRevision : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(FixtureRevision, OlderRevisionBecomesTheNewerOne) {
    const std::string weight = GetParam();
    const std::string oldPath = fixture("TokiwazaPro-" + weight + "-1.000.otf");
    const std::string newPath = fixture("TokiwazaPro-" + weight + "-1.100.otf");
    TempDir dir;
    std::vector<uint8_t> sabun;
    std::string error;
    ASSERT_TRUE(SabunWriter::makeWholeTablesFromFiles(oldPath, newPath, sabun, error)) << error;
    const std::string sabunPath = dir.write("K-FNT-TokiwazaPro-" + weight + ".dat", sabun);
    const std::string installed = dir.write("K-FNT-TokiwazaPro-" + weight + ".otf", readAll(oldPath));
    const std::string out = dir.file("revised");

    OpenTypeManager manager;
    ASSERT_EQ(manager.loadOpenTypeDiff(installed, nullptr, nullptr, 1, 0), kUpdateOK);
    OpenTypeManager::SerialNumber serial{};
    ASSERT_TRUE(manager.getSerialNumber(serial));
    manager.setSerialNumber(serial);
    ASSERT_EQ(manager.creatFontFileDiff(installed, sabunPath, out, nullptr, nullptr, 1, 0), kUpdateOK);
    EXPECT_TRUE(manager.compareFontData(out, manager.verifyCheckSum()));

    const Bytes revised = readAll(out);
    const Bytes newer = readAll(newPath);
    const Bytes older = readAll(oldPath);
    ASSERT_EQ(revised.size(), newer.size());

    // Checksums: every table, and the whole font.
    expectChecksumsHold(revised);

    // Byte for byte what the assembly wrote when it built the whole new
    // font in one image before writing it (the SHA-256 of its output then).
    const std::map<std::string, std::string> kBuiltInOneImage = {
        {"R", "8a2f053c50c6162fe3f92df3fdf005c36762d6617786332615e1bb5265e631bb"},
        {"M", "eed8a672c34861a81e86ae1b5fdb6f824af004c6fe327938f91634d0d3aa9cb6"},
        {"B", "74adb4a8cc82f7bca35250c38e1e273c94e46bfc5123f9ae9404141da2809c59"},
    };
    std::string digestLine;
    ASSERT_TRUE(TableDigest::formatWholeTables(
        {{{'f', 'o', 'n', 't'}, revised.data(), revised.size()}}, digestLine));
    EXPECT_EQ(digestLine.substr(5, 64), kBuiltInOneImage.at(weight));

    // Every table is the newer revision's, but the serials and the adjustment.
    auto got = tablesOf(revised);
    auto want = tablesOf(newer);
    ASSERT_EQ(got.size(), want.size());
    for (auto& [tag, bytes] : want) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(got.count(tag));
        Bytes mine = got[tag];
        if (tag == "head") {
            std::fill(mine.begin() + 8, mine.begin() + 12, 0);
            std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
        }
        if (tag == "name") {
            EXPECT_EQ(withoutSerials(mine), withoutSerials(bytes));
        } else {
            EXPECT_EQ(mine, bytes);
        }
    }
    // The installed copy's serial now stands in both name ID 13 records.
    const Bytes installedMac = serialRecord(tablesOf(older)["name"], 1);
    ASSERT_FALSE(installedMac.empty());
    EXPECT_EQ(trimZeros(serialRecord(got["name"], 1)), installedMac);
    Bytes installedWindows;
    for (uint8_t c : installedMac) {
        installedWindows.push_back(0);
        installedWindows.push_back(c);
    }
    EXPECT_EQ(trimZeros(serialRecord(got["name"], 3)), trimZeros(installedWindows));

    // FreeType opens it and loads every glyph.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, out.c_str(), 0, &face), 0);
    EXPECT_GT(face->num_glyphs, 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_DEFAULT), 0) << "glyph " << g;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // The OpenType Sanitizer accepts it.
    const std::string command = std::string(OTS_SANITIZE) + " '" + out + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

INSTANTIATE_TEST_SUITE_P(Weights, FixtureRevision, ::testing::Values("R", "M", "B"));
