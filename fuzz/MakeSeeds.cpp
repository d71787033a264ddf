// Writes the seed inputs of the fuzz targets: hand-made fonts and sabun
// files, and the regular fixture pair with a sabun file that copies out of
// the older revision. Run from the top of the tree:
//   <build>/fuzz_make_seeds fuzz/corpus
// The output is the same on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/TableDigest.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/TestBytes.h"
#include "tests/support/CopySabun.h"
#include "tests/support/SoundFont.h"

using namespace testbytes;
using namespace hardening;

namespace {

// Main sets this from the command line before the first put(), which builds its paths from it.
std::filesystem::path gRoot;

// Makes the folders that are missing, gRoot among them, and replaces a seed of the same name.
// Seeds under other names stay, so renaming one here leaves the old file in the corpus.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = gRoot / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// An empty result is what main takes as a missing fixture.
Bytes fixture(const std::string& name) {
    return readAll(std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name);
}

// A sound font with a name table of its own.
Bytes soundFontWithName(const Bytes& name, uint32_t revision = 0x00010000) {
    // The tags stand in ascending byte order, capitals before small letters, as an sfnt table
    // directory lists them.
    return makeFont({{"CFF ", makeCff(3)},
                     {"cmap", makeCmap()},
                     {"head", makeHead(revision)},
                     {"maxp", makeMaxp(3)},
                     {"name", name}});
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS-FOLDER\n");
        return 2;
    }
    gRoot = argv[1];

    const Bytes base = makeSoundFont(3);
    const Bytes target = makeSoundFont(5);
    // Differs from `base`, which copySabun is made from, so joining the two gives a sabun file
    // with a font it was not made for.
    const Bytes otherBase = makeSoundFont(3, "AB");
    const Bytes copySabun = handMadeCopySabun(base, target);
    const Bytes wholeSabun =
        makeSabun(recordsFor(base, target), static_cast<uint32_t>(target.size()));

    const Bytes older = fixture("TokiwazaPro-R-1.000.otf");
    const Bytes newer = fixture("TokiwazaPro-R-1.100.otf");
    // Checked before the first put(), so that a missing fixture of this pair leaves the corpus
    // untouched.
    if (older.empty() || newer.empty()) {
        std::fprintf(stderr, "fixtures missing\n");
        return 1;
    }
    // The length is that of the newer font, which the records build. The name and the revision
    // repeat those of entry() in IdentityFuzzer.cpp and have to change with them.
    const Bytes fixtureSabun =
        makeSabun(copyRecordsFor(older, newer), static_cast<uint32_t>(newer.size()),
                  "K-FNT Tokiwaza Pro R", 0x00011999);

    // --- The sabun loader ------------------------------------------------------
    put("sabun_loader", "handmade-copies", copySabun);
    put("sabun_loader", "handmade-whole-tables", wholeSabun);
    put("sabun_loader", "handmade-no-records", makeSabun({}, 12));
    {
        // Odd and empty inserts one after the other, two records at one
        // position, a record without a block.
        Record odd{"CFF ", 0,  0,           true,
                   7,      12, {{0, 3, 1}}, {{0, text("abc")}, {3, {}}, {4, text("d")}}};
        // Shares its first number, 0, with `odd`, while the second runs 0, 1, 2 over the three
        // records. Its flag is set although both lists are empty.
        Record twin{"head", 0, 1, true, 54, 20, {}, {}};
        Record plain{"name", 1, 2, false, 6, 76, {}, {}};
        put("sabun_loader", "handmade-odd-inserts", makeSabun({odd, twin, plain}, 200));
    }
    {
        Bytes header = text("SBDF");
        // Keeps the four letters and adds 48 zero bytes.
        header.resize(52, 0);
        put("sabun_loader", "handmade-short-header", header);
    }
    put("sabun_loader", "fixture-R-copies", fixtureSabun);

    // --- Font load, rebuild and assembly ---------------------------------------
    put("font_assembly", "handmade-revise", fuzzinput::join(base, copySabun));
    put("font_assembly", "handmade-other-base", fuzzinput::join(otherBase, copySabun));
    put("font_assembly", "handmade-whole-tables", fuzzinput::join(base, wholeSabun));
    put("font_assembly", "fixture-R-revise", fuzzinput::join(older, fixtureSabun));
    // The sabun file copies out of the older revision, but the font beside it is already the newer
    // one.
    put("font_assembly", "fixture-R-on-newer", fuzzinput::join(newer, fixtureSabun));

    // --- Identity check (entry: K-FNT Tokiwaza Pro R up to revision 0x00011999) --
    put("identity", "handmade-accepted", base);
    // The name is the entry's, so the revision decides: as 16.16 numbers, 0x00020000 is 2.0 and
    // the entry's limit 0x00011999 just under 1.1.
    put("identity", "handmade-newer-revision",
        soundFontWithName(makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")}}), 0x00020000));
    // The two full names (name id 4) disagree: the Windows record ends in R as the entry does, the
    // Macintosh one in M. The revision stays at the default 1.0, below the limit, so that only the
    // names matter.
    put("identity", "handmade-other-name",
        soundFontWithName(makeName({{3, 1, 0x409, 4, utf16("K-FNT Tokiwaza Pro R")},
                                    {1, 0, 0, 4, text("K-FNT Tokiwaza Pro M")}})));
    put("identity", "fixture-R-older", older);
    put("identity", "fixture-M-older", fixture("TokiwazaPro-M-1.000.otf"));

    // --- The digest file, against fuzzinput::digestTables() ------------------
    {
        std::string pieces;
        std::string wholeTables;
        // Both forms come from the same digests, so the two seeds describe the same tables. A
        // failure here comes after the seeds above were written.
        if (!TableDigest::format(fuzzinput::digestTables(), pieces) ||
            !TableDigest::formatWholeTables(fuzzinput::digestTables(), wholeTables)) {
            std::fprintf(stderr, "digests cannot be computed\n");
            return 1;
        }
        std::string off = pieces;
        // Changes the last character but one: '0' becomes '1' and anything else '0', so the text
        // differs whatever stood there. It needs at least two characters, or the unsigned index
        // wraps round.
        off[off.size() - 2] = off[off.size() - 2] == '0' ? '1' : '0';
        put("digest_file", "handmade-version-2", Bytes(pieces.begin(), pieces.end()));
        put("digest_file", "handmade-version-1", Bytes(wholeTables.begin(), wholeTables.end()));
        put("digest_file", "handmade-version-2-one-digit-off", Bytes(off.begin(), off.end()));
        put("digest_file", "handmade-first-line-alone", text("version 2 piece 65536\n"));
    }

    // --- Serial number read and write ------------------------------------------
    put("serial_number", "handmade-mac-windows-unicode",
        soundFontWithName(makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                                    {1, 0, 0, 13, text("SN-0042")},
                                    {0, 3, 0, 13, utf16("SN-0042-TKWZ")},
                                    {3, 1, 0x409, 13, utf16("SN-0042-TKWZ")}})));
    // The Windows record with id 13 exists but holds eight zero bytes, which differs from a font
    // without that record.
    put("serial_number", "handmade-no-serial",
        soundFontWithName(makeName(
            {{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")}, {3, 1, 0x409, 13, Bytes(8, 0)}})));
    // The Windows record has 4 bytes, while the 12 characters of the Macintosh serial would take
    // 24 in UTF-16.
    put("serial_number", "handmade-short-windows-record",
        soundFontWithName(
            makeName({{1, 0, 0, 13, text("SN-0042-TKWZ")}, {3, 1, 0x409, 13, utf16("SN")}})));
    put("serial_number", "fixture-R-older", older);
    return 0;
}
