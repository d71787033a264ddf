// `sabun inspect`: the report of a good file, the check against an
// installed font, and clear messages for files that are not sabun files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "base/TextFormat.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/sabun/SabunInspector.h"
#include "tools/sabun/SabunWriter.h"

using namespace testbytes;
using namespace tooltest;

namespace {

// Counts matches that overlap too, since each search starts one character after the last match:
// "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(InspectCommandTest, ReportsHeaderRecordsAndTheInstalledFont) {
    TempDir dir;
    const std::string file = dir.file("K-FNT-TokiwazaPro-R.dat");
    // The name of the file matters: the report on an installed font, checked further down, names
    // K-FNT-TokiwazaPro-R.otf, the same stem with another ending.
    ASSERT_EQ(runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", file}).exitCode, 0);

    const CommandResult r = runCommand({"inspect", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("font_name     \"K-FNT Tokiwaza Pro R\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("font_version  0x00010000 (1.000"), std::string::npos);
    // The header carries the length of the newer font, not of the older one or of the sabun file.
    EXPECT_NE(r.out.find("font_length   " + std::to_string(readAll(newerFixture("R")).size())),
              std::string::npos);
    EXPECT_NE(r.out.find("tagNum        15"), std::string::npos);
    EXPECT_NE(r.out.find(" UTC)"), std::string::npos);
    // One line per table, in tablePos order.
    const size_t base = r.out.find("    0  'BASE'");
    const size_t cff = r.out.find("    1  'CFF '");
    const size_t vmtx = r.out.find("   14  'vmtx'");
    EXPECT_TRUE(base != std::string::npos && base < cff && cff < vmtx) << r.out;
    // The six are BASE, GPOS, OS/2, VORG, hhea and vhea, the same that the round trip in
    // MakeCommandTest.cpp finds without an update flag.
    EXPECT_EQ(count(r.out, " unchanged\n"), 6u);
    EXPECT_NE(r.out.find("'name'"), std::string::npos);
    // This is the form of a table carried whole: nothing is copied from the installed font, and
    // one insert brings all its bytes.
    EXPECT_NE(r.out.find("0 copies (0 bytes copied), 1 inserts"), std::string::npos);
    EXPECT_NE(r.out.find("total: "), std::string::npos);
    // Without --font the report has no part about an installed font.
    EXPECT_EQ(r.out.find("installed font"), std::string::npos);
    EXPECT_NE(r.out.find("digest file   " + file +
                         ".sha256 (version 2, pieces of 1048576 bytes)\n"),
              std::string::npos)
        << r.out;

    // The older revision is accepted and would be revised; the newer one
    // (already revised) is refused.
    const CommandResult older = runCommand({"inspect", file, "--font", olderFixture("R")});
    ASSERT_EQ(older.exitCode, 0);
    EXPECT_NE(older.out.find("identity check: accepted"), std::string::npos) << older.out;
    EXPECT_NE(older.out.find("apply: 0: "), std::string::npos);
    EXPECT_NE(older.out.find("digest: every rebuilt table matches"), std::string::npos);
    EXPECT_NE(older.out.find("fonts named \"K-FNT-TokiwazaPro-R.otf\""), std::string::npos);
    // Here the option comes before the file, so both orders are covered. A refused font is a
    // finding of the report, not a failure of inspect, hence exit code 0.
    const CommandResult newer = runCommand({"inspect", "--font", newerFixture("R"), file});
    ASSERT_EQ(newer.exitCode, 0);
    EXPECT_NE(newer.out.find("identity check: refused"), std::string::npos) << newer.out;
    EXPECT_NE(newer.out.find("(but the wizard never applies this file to this font)"),
              std::string::npos);

    // A digest line that no longer fits, and no digest file at all.
    Bytes digest = readAll(file + ".sha256");
    // Index of the first character of the second line. Were there no line end, find would return
    // end() and the index would be one past the size, which the assertion below catches before the
    // byte is touched.
    const size_t firstPiece = static_cast<size_t>(
        std::find(digest.begin(), digest.end(), '\n') - digest.begin() + 1);
    ASSERT_LT(firstPiece + 10, digest.size());
    // An 'a' becomes 'b' and anything else becomes 'a', so the character changes whatever it was.
    // What is expected is a mismatch, not an unreadable digest file.
    digest[firstPiece + 10] = digest[firstPiece + 10] == 'a' ? 'b' : 'a';
    dir.write("K-FNT-TokiwazaPro-R.dat.sha256", digest);
    const CommandResult damaged = runCommand({"inspect", file, "--font", olderFixture("R")});
    EXPECT_NE(damaged.out.find("digest: a rebuilt table does not match the digest file"),
              std::string::npos)
        << damaged.out;
    // The identity check has nothing to do with this: the same font was accepted above, and the
    // digest alone turns result 0 into 2.
    EXPECT_NE(damaged.out.find("apply: 2: "), std::string::npos);
    std::remove((file + ".sha256").c_str());
    const CommandResult none = runCommand({"inspect", file, "--font", olderFixture("R")});
    EXPECT_NE(none.out.find("digest file   none"), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("digest: no digest file"), std::string::npos);
    // A digest file that is absent does not stop apply, unlike one that does not match.
    EXPECT_NE(none.out.find("apply: 0: "), std::string::npos);
}

TEST(InspectCommandTest, BrokenAndForeignFiles) {
    TempDir dir;
    Bytes good;
    std::string error;
    // The good file is built in memory, and the cases below cut or change copies of it.
    ASSERT_TRUE(
        SabunWriter::makeWholeTablesFromFiles(olderFixture("R"), newerFixture("R"), good, error));
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes headerOnly(good.begin(), good.begin() + 53);
    Bytes farOffset = good;
    // The header takes 53 bytes and each record 18, so record 1 starts at 71 and its block offset,
    // 6 bytes in, at 77. An offset equal to the file's size is the smallest that points at no
    // byte.
    set32(farOffset, 53 + 18 * 1 + 6, static_cast<uint32_t>(good.size()));  // CFF's block
    Bytes lowerMagic = good;
    lowerMagic[0] = 's';
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // The 38-byte text and the 45-byte cut are both shorter than the header but expect different
    // messages: the cut still starts as a sabun file does, the text does not.
    const Case cases[] = {
        {"text", text("hello, this is not a sabun file at all"), "is not a sabun file"},
        {"magic in lower case", lowerMagic, "is not a sabun file"},
        {"header only", headerOnly, "record 0 of 15 runs past the end"},
        {"cut in an instruction block", truncated,
         "its instruction block runs past the end of the file"},
        {"block offset at the end", farOffset, "record 1 ('CFF '): its instruction block offset"},
        {"40-byte header cut short", Bytes(good.begin(), good.begin() + 45), "53-byte header"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runCommand({"inspect", dir.write("f.dat", c.file)});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        std::remove(dir.file("f.dat").c_str());
    }
    const CommandResult missing = runCommand({"inspect", dir.file("none.dat")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);

    // A loadable file with a gap in its positions: shown, and marked.
    Bytes gap = good;
    // 53 + 54 + 4 = 111 is the tablePos of record 3. One changed byte gives two effects, each
    // checked below: position 3 is empty and position 1 is claimed twice. The exit code stays 0,
    // though apply would refuse the file.
    gap[53 + 18 * 3 + 4] = 1;  // GSUB claims CFF's position; position 3 has no record
    const CommandResult r = runCommand({"inspect", dir.write("gap.dat", gap)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("    3  (no record: apply refuses the file)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 more records with this tablePos are ignored"), std::string::npos);
}

TEST(InspectCommandTest, TextForms) {
    EXPECT_EQ(TextFormat::revision(0x00010000), "1.000");
    // The value is 16.16 fixed point: 0x199A is 6554, and 6554 / 65536 is 0.10001, shown with
    // three decimals as 1.100.
    EXPECT_EQ(TextFormat::revision(0x0001199A), "1.100");
    // Seconds since 1970 are shown in UTC, so the text does not depend on the time zone of the
    // machine.
    EXPECT_EQ(SabunInspector::timeText(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(SabunInspector::timeText(1700000000), "2023-11-14 22:13:20 UTC");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"inspect"},
                                               {"inspect", "a", "b"},
                                               {"inspect", "a", "--font"},
                                               {"inspect", "-v", "a"}}) {
        // 64 sets a wrong command line apart from a file that cannot be read or is not a sabun
        // file, which gives 1.
        EXPECT_EQ(runCommand(args).exitCode, 64);
    }
}
