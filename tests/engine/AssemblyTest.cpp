#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/CommonTool.h"
#include "engine/TableChecksum.h"
#include "engine/OpenTypeManager.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/TestBytes.h"
#include "tests/support/SoundFont.h"

using namespace testbytes;

namespace {

const std::string kSerial = "SN-0042-TKWZ";

Bytes installedName(const Bytes& macSerial = text(kSerial)) {
    return makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                     {1, 0, 0, 13, macSerial},
                     {3, 1, 0x409, 13, utf16(kSerial)}});
}

Bytes newName(size_t macRoom = 32, size_t winRoom = 64) {
    return makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                     {1, 0, 0, 13, Bytes(macRoom, '0')},
                     {0, 3, 0, 13, Bytes(winRoom, 0x11)},
                     {3, 1, 0x409, 13, Bytes(winRoom, 0x22)},
                     {3, 1, 0x409, 1, utf16("Family")}});
}

// Three glyphs in the installed revision; the new one redraws one and adds
// two. maxp is last: its 6 bytes leave the font's end off a word.
Bytes oldFont() {
    return makeFont({{"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x0E}, {0x0E}})},
                     {"head", makeHead(0x00010000)},
                     {"name", installedName()},
                     {"post", text("post table, same in both")},
                     {"maxp", hardening::makeMaxp(3)}});
}

Bytes newFont(const Bytes& name = newName()) {
    return makeFont(
        {{"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x8B, 0x0E}, {0x0E}, {0x0E}, {0x0E}})},
         {"head", makeHead(0x00011999)},
         {"name", name},
         {"post", text("post table, same in both")},
         {"maxp", hardening::makeMaxp(5)}});
}

struct AssemblyRun {
    TempDir dir;
    std::string fontPath;
    std::string sabunPath;
    std::string outPath;
    ProgressRecorder progress;
    int32_t loadResult = -1;
    OpenTypeManager manager;

    AssemblyRun(const Bytes& installed, const Bytes& sabun) {
        fontPath = dir.write("K-FNT-TokiwazaPro-R.otf", installed);
        sabunPath = dir.write("K-FNT-TokiwazaPro-R.dat", sabun);
        outPath = dir.file("out");
        loadResult = manager.loadOpenTypeDiff(fontPath, nullptr, nullptr, 1, 0);
        OpenTypeManager::SerialNumber serial{};
        if (manager.getSerialNumber(serial)) {
            manager.setSerialNumber(serial);
        }
    }
    int32_t assemble() {
        return manager.creatFontFileDiff(fontPath, sabunPath, outPath, &ProgressRecorder::callback,
                                         &progress, 1, 0);
    }
    Bytes output() const { return readAll(outPath); }
};

// This process's resident set now, from /proc.
long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The assembly of `run` in a child process: its result, its peak resident
// set and how far that rose above this process's resident set before it.
struct ChildAssembly {
    int result = -1;
    long peakKib = 0;
    long growthKib = 0;
};
ChildAssembly assembleInChild(AssemblyRun& run) {
    ChildAssembly child;
    const long startKib = residentKib();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(run.assemble());
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "the child did not end by itself";
        return child;
    }
    child.result = WEXITSTATUS(status);
    child.peakKib = usage.ru_maxrss;
    child.growthKib = usage.ru_maxrss - startKib;
    return child;
}

Bytes sabunFor(const Bytes& installed, const Bytes& target) {
    return makeSabun(recordsFor(installed, target), static_cast<uint32_t>(target.size()));
}

}  // namespace

TEST(Assembly, RebuildsTheNewRevisionWithTheInstalledSerial) {
    const Bytes target = newFont();
    AssemblyRun run(oldFont(), sabunFor(oldFont(), target));
    ASSERT_EQ(run.loadResult, kUpdateOK);
    ASSERT_EQ(run.assemble(), kUpdateOK);
    EXPECT_EQ(run.progress.steps(), (std::vector<int32_t>{40, 55, 65, 75, 90}));
    EXPECT_EQ(run.progress.reports[0].message2, "K-FNT-TokiwazaPro-R.datのファイルをオープンしています。");
    EXPECT_EQ(run.progress.reports[1].message2, "K-FNT-TokiwazaPro-R.datのファイルを読み込んでいます。");
    EXPECT_EQ(run.progress.reports[2].message2,
              "K-FNT-TokiwazaPro-R.otfのファイルにシリアルナンバーを書き込んでいます。");
    EXPECT_EQ(run.progress.reports[3].message2,
              "K-FNT-TokiwazaPro-R.otfのファイルのチェックサムを再計算しています。");
    EXPECT_EQ(run.progress.reports[4].message2, "K-FNT-TokiwazaPro-R.datのファイルを書き込んでいます。");

    const Bytes out = run.output();
    ASSERT_EQ(out.size(), target.size());
    expectChecksumsHold(out);
    // The header, directory order and every unchanged byte are the new revision's.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, target.begin()));
    for (const char* tag : {"CFF ", "post", "maxp"}) {
        EXPECT_EQ(tableBytes(out, tag), tableBytes(target, tag)) << tag;
    }
    Bytes head = tableBytes(out, "head");
    std::fill(head.begin() + 8, head.begin() + 12, 0);
    EXPECT_EQ(head, tableBytes(target, "head"));

    Bytes serialUtf16 = utf16(kSerial);
    serialUtf16.resize(64, 0);
    Bytes serialMac = text(kSerial);
    serialMac.resize(32, 0);
    const Bytes expectedName = makeName({{1, 0, 0, 4, text("K-FNT Tokiwaza Pro R")},
                                         {1, 0, 0, 13, serialMac},
                                         {0, 3, 0, 13, serialUtf16},
                                         {3, 1, 0x409, 13, serialUtf16},
                                         {3, 1, 0x409, 1, utf16("Family")}});
    EXPECT_EQ(tableBytes(out, "name"), expectedName);

    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        sum += get32(out, i);
    }
    EXPECT_EQ(run.manager.verifyCheckSum(), sum);
    EXPECT_TRUE(run.manager.compareFontData(run.outPath, run.manager.verifyCheckSum()));
    EXPECT_FALSE(run.manager.compareFontData(run.outPath, sum + 1));
    EXPECT_FALSE(run.manager.compareFontData(run.dir.file("missing"), sum));
}

TEST(Assembly, RecordOrderInTheFileDoesNotMatter) {
    const Bytes target = newFont();
    std::vector<Record> records = recordsFor(oldFont(), target);
    std::reverse(records.begin(), records.end());
    AssemblyRun sorted(oldFont(), sabunFor(oldFont(), target));
    AssemblyRun reversed(oldFont(), makeSabun(records, static_cast<uint32_t>(target.size())));
    ASSERT_EQ(sorted.assemble(), kUpdateOK);
    ASSERT_EQ(reversed.assemble(), kUpdateOK);
    EXPECT_EQ(sorted.output(), reversed.output());
}

TEST(Assembly, LengthNotAMultipleOfFourIsWrittenWhole) {
    Bytes target = newFont();
    // The last table (maxp, 6 bytes) ends two bytes into its last word.
    target.resize(target.size() - 2);
    AssemblyRun run(oldFont(), sabunFor(oldFont(), target));
    ASSERT_EQ(run.assemble(), kUpdateOK);
    const Bytes out = run.output();
    ASSERT_EQ(out.size(), target.size());
    ASSERT_NE(out.size() % 4, 0u);
    expectChecksumsHold(out);
    EXPECT_TRUE(run.manager.compareFontData(run.outPath, run.manager.verifyCheckSum()));
}

TEST(Assembly, RefusesSabunFilesThatDoNotFitTheFont) {
    const Bytes target = newFont();
    const auto records = recordsFor(oldFont(), target);
    const auto size = static_cast<uint32_t>(target.size());
    auto edit = [&](auto change) {
        std::vector<Record> r = records;
        uint32_t length = size;
        change(r, length);
        return makeSabun(r, length);
    };
    Bytes badHeadOffset = sabunFor(oldFont(), target);
    // The new CFF table's last four bytes (glyph data the image check does
    // not read), copied from the installed file's last two bytes and two
    // bytes past its end.
    const Bytes newCff = tableBytes(target, "CFF ");
    uint32_t cffOffset = 0;
    uint32_t cffLength = 0;
    ASSERT_TRUE(findTable(oldFont(), "CFF ", cffOffset, cffLength));
    const auto pastTheImage = [&](auto& r, auto&) {
        ASSERT_EQ(r[0].tag, "CFF ");
        const auto cut = static_cast<uint32_t>(newCff.size() - 4);
        r[0].inserts = {{0, Bytes(newCff.begin(), newCff.begin() + cut)}};
        r[0].copies = {{static_cast<uint32_t>(oldFont().size()) - cffOffset - 2, 4, cut}};
    };

    struct Case {
        const char* name;
        Bytes sabun;
        int32_t result;
        std::vector<int32_t> steps;
    };
    const std::vector<Case> cases = {
        {"a missing table position", edit([](auto& r, auto&) { r[2].tablePos = 7; }),
         kUpdateErrorFont, {40, 55}},
        {"fewer records than tables", edit([](auto& r, auto&) { r.pop_back(); }),
         kUpdateErrorFont, {40, 55}},
        {"a tag the font lacks", edit([](auto& r, auto&) { r[3].tag = "GSUB"; }),
         kUpdateErrorFont, {40, 55}},
        // The post record rebuilds the CFF table a second time, with post's
        // bytes: every other rule holds, and post would be missing.
        {"one table named twice", edit([&](auto& r, auto&) {
             r[3].tag = "CFF ";
             r[3].changed = true;
             r[3].inserts = {{0, tableBytes(target, "post")}};
         }),
         kUpdateErrorFont, {40, 55}},
        {"unchanged table of another length", edit([](auto& r, auto&) { r[3].up_datalength += 1; }),
         kUpdateErrorFont, {40, 55}},
        {"a table past the new font", edit([](auto&, auto& length) { length -= 8; }),
         kUpdateErrorFont, {40, 55}},
        {"a font length without room for the directory", edit([](auto& r, auto& length) {
             length = 20;
             for (auto& x : r) {
                 x.up_dataOffset = 0;
                 x.up_datalength = 0;
                 x.changed = true;
                 x.inserts.clear();
             }
         }),
         kUpdateErrorFont, {40, 55}},
        {"a huge font length", edit([](auto&, auto& length) { length = 0xFFFFFFF0; }),
         kUpdateErrorFont, {40, 55}},
        // Refused before anything is allocated for it.
        {"a table of two gigabytes", edit([](auto& r, auto&) { r[0].up_datalength = 0x7FFFFFF0; }),
         kUpdateErrorFont, {40, 55}},
        // The layout of the new font is checked as a whole.
        {"two tables sharing bytes", edit([](auto& r, auto&) { r[4].up_dataOffset = r[3].up_dataOffset; }),
         kUpdateErrorFont, {40, 55}},
        {"a table over the directory", edit([](auto& r, auto&) { r[1].up_dataOffset = 12 + 16 * 4; }),
         kUpdateErrorFont, {40, 55}},
        {"a table over the header", edit([](auto& r, auto&) { r[1].up_dataOffset = 0; }),
         kUpdateErrorFont, {40, 55}},
        {"a table off a word boundary", edit([](auto& r, auto& length) {
             r[4].up_dataOffset += 2;
             length += 2;
         }),
         kUpdateErrorFont, {40, 55}},
        {"a font longer than its last table's word", edit([](auto&, auto& length) { length += 4; }),
         kUpdateErrorFont, {40, 55}},
        {"a font of two gigabytes behind its tables", edit([](auto&, auto& length) { length = 0x7FFFFFFC; }),
         kUpdateErrorFont, {40, 55}},
        // A changed table is written whole by its instructions: the maker
        // never leaves a byte of one to the zeros of the room.
        {"a changed table with a byte no instruction writes", edit([](auto& r, auto&) {
             r[0].inserts[0].data.pop_back();
         }),
         kUpdateErrorFont, {40, 55}},
        {"a copy that reads past the installed image", edit(pastTheImage), kUpdateErrorFont,
         {40, 55}},
        {"an unreadable sabun file", Bytes(20, 0), kUpdateErrorSabun, {40}},
        // An installed serial longer than the new Macintosh record.
        {"a serial that does not fit", sabunFor(oldFont(), newFont(newName(8, 64))),
         kUpdateErrorSerial, {40, 55, 65}},
        {"a serial that does not fit the Windows record", sabunFor(oldFont(), newFont(newName(32, 23))),
         kUpdateErrorSerial, {40, 55, 65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblyRun run(oldFont(), c.sabun);
        EXPECT_EQ(run.assemble(), c.result);
        EXPECT_EQ(run.progress.steps(), c.steps);
        EXPECT_FALSE(exists(run.outPath));
    }
}

TEST(Assembly, StopsAtEveryStepWithoutWriting) {
    const Bytes target = newFont();
    for (int32_t stop : {40, 55, 65, 75, 90}) {
        SCOPED_TRACE(stop);
        AssemblyRun run(oldFont(), sabunFor(oldFont(), target));
        run.progress.stopAt = stop;
        EXPECT_EQ(run.assemble(), kUpdateStopped);
        EXPECT_FALSE(exists(run.outPath));
    }
}

TEST(Assembly, NeverWritesThroughSomethingAlreadyAtTheTemporaryPath) {
    const Bytes target = newFont();
    AssemblyRun run(oldFont(), sabunFor(oldFont(), target));
    run.dir.write("victim", text("keep me"));
    ASSERT_EQ(symlink(run.dir.file("victim").c_str(), run.outPath.c_str()), 0);
    EXPECT_EQ(run.assemble(), kUpdateErrorWrite);
    EXPECT_EQ(readAll(run.dir.file("victim")), text("keep me"));
}

// A sabun file of a few hundred bytes whose tables each claim two gigabytes,
// all at one place, is refused before the memory for them is taken: the
// assembly runs in a child whose peak resident set is compared with what it
// started from.
TEST(Assembly, MemoryBombIsRefusedBeforeAnythingIsAllocated) {
    std::vector<Record> records = recordsFor(oldFont(), newFont());
    for (size_t i = 0; i < 3; ++i) {
        records[i].changed = true;
        records[i].copies.clear();
        records[i].inserts.clear();
        records[i].up_dataOffset = 256;
        records[i].up_datalength = 0x7FFF0000;
    }
    const Bytes bomb = makeSabun(records, 0x7FFFFFFC);
    ASSERT_LT(bomb.size(), 1024u);

    AssemblyRun run(oldFont(), bomb);
    ASSERT_EQ(run.loadResult, kUpdateOK);
    const ChildAssembly child = assembleInChild(run);
    EXPECT_EQ(child.result, kUpdateErrorFont);
    EXPECT_LT(child.growthKib, 64 * 1024) << "peak " << child.peakKib << " KiB";
    EXPECT_FALSE(exists(run.outPath));
}

// A digest file beside the sabun file is either the digests of the rebuilt
// tables in its exact format or the font is refused: the right digests in
// upper-case hex are not a digest file, and the font stays as it is.
TEST(Assembly, ADigestFileNotInItsFormatRefusesTheFont) {
    const Bytes sabun = sabunFor(oldFont(), newFont());
    std::string digest;
    {
        AssemblyRun made(oldFont(), sabun);
        made.manager.setKeepTableDigest(true);
        ASSERT_EQ(made.assemble(), kUpdateOK);
        digest = made.manager.rebuiltTableDigest();
        ASSERT_FALSE(digest.empty());
    }
    std::string upper = digest;
    std::transform(upper.begin() + 5, upper.begin() + 69, upper.begin() + 5,
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_NE(upper, digest);
    const std::pair<std::string, int32_t> cases[] = {{digest, kUpdateOK}, {upper, kUpdateErrorFont}};
    for (const auto& [text, result] : cases) {
        AssemblyRun run(oldFont(), sabun);
        run.dir.write("K-FNT-TokiwazaPro-R.dat.sha256", Bytes(text.begin(), text.end()));
        EXPECT_EQ(run.assemble(), result);
        EXPECT_EQ(run.manager.getDigestResult(), result == kUpdateOK
                                                     ? TableDigest::Result::kMatch
                                                     : TableDigest::Result::kMalformed);
        EXPECT_EQ(exists(run.outPath), result == kUpdateOK);
    }
}

// Both versions of the digest file accept the font they describe; with one
// table's digest off, either refuses it with the same result, whether the
// table is hashed before the steps after the check (name) or beside the
// write (CFF), and leaves no file behind. The fixture's tables are smaller
// than a piece: version 2 holds version 1's lines under its first line.
TEST(Assembly, EitherVersionOfTheDigestFileRefusesATableThatDiffers) {
    const Bytes sabun = sabunFor(oldFont(), newFont());
    std::string pieces;
    {
        AssemblyRun made(oldFont(), sabun);
        made.manager.setKeepTableDigest(true);
        ASSERT_EQ(made.assemble(), kUpdateOK);
        pieces = made.manager.rebuiltTableDigest();
    }
    ASSERT_EQ(pieces.rfind("version 2 piece 1048576\n", 0), 0u) << pieces;
    const std::string wholeTables = pieces.substr(pieces.find('\n') + 1);
    for (const std::string& good : {wholeTables, pieces}) {
        SCOPED_TRACE(good.size() == wholeTables.size() ? "version 1" : "version 2");
        for (const char* tag : {"", "CFF ", "name"}) {
            SCOPED_TRACE(tag);
            std::string text = good;
            if (*tag != 0) {
                // Where the table's line starts.
                const size_t line = ("\n" + text).find(std::string("\n") + tag);
                ASSERT_NE(line, std::string::npos);
                text[line + 9] = text[line + 9] == 'a' ? 'b' : 'a';
            }
            AssemblyRun run(oldFont(), sabun);
            run.dir.write("K-FNT-TokiwazaPro-R.dat.sha256", Bytes(text.begin(), text.end()));
            const bool bGood = *tag == 0;
            EXPECT_EQ(run.assemble(), bGood ? kUpdateOK : kUpdateErrorFont);
            EXPECT_EQ(run.manager.getDigestResult(),
                      bGood ? TableDigest::Result::kMatch : TableDigest::Result::kMismatch);
            EXPECT_EQ(exists(run.outPath), bGood);
        }
    }
}

// A changed table is written from where its runs lie, in as many pieces as
// it has runs: here the CFF table in one-byte inserts, more than one write
// call takes, given in any order, and the post table copied whole. The
// font is the one built in one piece.
TEST(Assembly, ATableOfThousandsOfRunsIsWrittenWhole) {
    const Bytes target = newFont();
    std::vector<Record> records = recordsFor(oldFont(), target);
    ASSERT_EQ(records[0].tag, "CFF ");
    const Bytes cff = tableBytes(target, "CFF ");
    Bytes big = cff;
    big.resize(5000, 0x0E);
    records[0].inserts.clear();
    for (uint32_t i = 0; i < big.size(); ++i) {
        const uint32_t at = (i * 7919) % static_cast<uint32_t>(big.size());
        records[0].inserts.push_back({at, Bytes{big[at]}});
    }
    const int32_t grow = static_cast<int32_t>(big.size()) - static_cast<int32_t>(cff.size());
    records[0].up_datalength = static_cast<uint32_t>(big.size());
    for (size_t i = 1; i < records.size(); ++i) {
        records[i].up_dataOffset = static_cast<uint32_t>(records[i].up_dataOffset + ((grow + 3) & ~3));
    }
    ASSERT_EQ(records[3].tag, "post");
    records[3].changed = true;
    records[3].copies = {{0, records[3].up_datalength, 0}};
    const uint32_t length = static_cast<uint32_t>(target.size() + ((grow + 3) & ~3));

    AssemblyRun pieces(oldFont(), makeSabun(records, length));
    ASSERT_EQ(pieces.assemble(), kUpdateOK);
    records[0].inserts = {{0, big}};
    records[3].changed = false;
    records[3].copies.clear();
    AssemblyRun whole(oldFont(), makeSabun(records, length));
    ASSERT_EQ(whole.assemble(), kUpdateOK);
    EXPECT_EQ(pieces.output(), whole.output());
    EXPECT_EQ(tableBytes(pieces.output(), "CFF "), big);
    EXPECT_TRUE(pieces.manager.compareFontData(pieces.outPath, pieces.manager.verifyCheckSum()));
}

// However large a font a sabun file of a few kilobytes claims, the apply
// holds no more than twice the installed font and a few megabytes, with or
// without a digest file beside it: the last table of the new font claims to
// reach a font of nearly 2 GB with its instructions writing only its real
// bytes, or is made whole of 512 copies of the installed font's 1 MB table.
TEST(Assembly, NoSabunFileMakesTheApplyHoldMoreThanTheFontsCanMake) {
    constexpr uint32_t kMiB = 1024 * 1024;
    const Bytes bulk(kMiB, 'p');
    const Bytes installed = makeFont({{"post", bulk},
                                      {"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x0E}, {0x0E}})},
                                      {"head", makeHead(0x00010000)},
                                      {"name", installedName()},
                                      {"maxp", hardening::makeMaxp(3)}});
    const Bytes target = makeFont(
        {{"post", bulk},
         {"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x8B, 0x0E}, {0x0E}, {0x0E}, {0x0E}})},
         {"head", makeHead(0x00011999)},
         {"name", newName()},
         {"maxp", hardening::makeMaxp(5)}});
    // post moves behind every other table and grows to the claimed length.
    auto withLastTable = [&](uint32_t length, std::vector<Copy> copies) {
        std::vector<Record> records = recordsFor(installed, target);
        uint32_t end = 0;
        for (const Record& r : records) {
            end = std::max<uint32_t>(end, (r.up_dataOffset + r.up_datalength + 3) & ~3u);
        }
        Record& post = records[0];
        EXPECT_EQ(post.tag, "post");
        post.changed = true;
        post.inserts.clear();
        post.copies = std::move(copies);
        post.up_dataOffset = end;
        post.up_datalength = length;
        return makeSabun(records, end + length);
    };
    std::vector<Copy> repeated;
    for (uint32_t i = 0; i < 512; ++i) {
        repeated.push_back({0, kMiB, i * kMiB});
    }
    const std::pair<const char*, Bytes> sabuns[] = {
        {"a 2 GB table of one real megabyte", withLastTable(0x7FF00000, {{0, kMiB, 0}})},
        {"a 512 MB table of 512 copies", withLastTable(512 * kMiB, repeated)},
    };
    std::string digest;
    for (const char* tag : {"post", "CFF ", "head", "name", "maxp"}) {
        digest += std::string(tag) + " " + std::string(64, '0') + "\n";
    }
    for (const auto& [what, sabun] : sabuns) {
        for (const bool bDigest : {false, true}) {
            SCOPED_TRACE(std::string(what) + (bDigest ? ", digest file" : ", no digest file"));
            ASSERT_LT(sabun.size(), 7 * 1024u);
            AssemblyRun run(installed, sabun);
            ASSERT_EQ(run.loadResult, kUpdateOK);
            if (bDigest) {
                run.dir.write("K-FNT-TokiwazaPro-R.dat.sha256", Bytes(digest.begin(), digest.end()));
            }
            const ChildAssembly child = assembleInChild(run);
            EXPECT_EQ(child.result, kUpdateErrorFont);
            EXPECT_LT(child.growthKib, static_cast<long>(2 * installed.size() / 1024) + 8 * 1024)
                << "peak " << child.peakKib << " KiB";
            EXPECT_FALSE(exists(run.outPath));
        }
    }
}

// The table checksums are taken as each table is built, the whole-font sum
// from the header, the directory and those checksums, and the verification
// sum from the whole-font sum. Each must equal the direct computation over
// the written bytes, for every length of the last word: the last table
// (carried unchanged, so summed while it is copied) ends 0 to 3 bytes into
// its word, and the font ends with it.
TEST(Assembly, SumsOfOnePassEqualTheDirectComputation) {
    for (size_t extra = 0; extra < 4; ++extra) {
        SCOPED_TRACE(extra);
        Bytes post = text("post table, same in both");
        post.resize(post.size() + extra, 'x');
        const Bytes installed =
            makeFont({{"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x0E}, {0x0E}})},
                      {"head", makeHead(0x00010000)},
                      {"name", installedName()},
                      {"maxp", hardening::makeMaxp(3)},
                      {"post", post}});
        Bytes target = makeFont(
            {{"CFF ", hardening::makeCffWithCharStrings({{0x0E}, {0x8B, 0x0E}, {0x0E}, {0x0E}})},
             {"head", makeHead(0x00011999)},
             {"name", newName()},
             {"maxp", hardening::makeMaxp(4)},
             {"post", post}});
        uint32_t postAt = 0;
        uint32_t postLength = 0;
        ASSERT_TRUE(findTable(target, "post", postAt, postLength));
        target.resize(postAt + postLength);

        AssemblyRun run(installed, sabunFor(installed, target));
        ASSERT_EQ(run.assemble(), kUpdateOK);
        const Bytes out = run.output();
        ASSERT_EQ(out.size(), target.size());
        expectChecksumsHold(out);
        EXPECT_EQ(run.manager.verifyCheckSum(), TableChecksum::ofWholeWords(out.data(), out.size()));
        EXPECT_TRUE(run.manager.compareFontData(run.outPath, run.manager.verifyCheckSum()));
    }
}
