// tokiwaza-revise in this process, on a test machine whose only volume is
// a temporary folder: what it lists and revises, its output in both
// formats, its exit status, and what it does with hostile file names.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/SfntView.h"
#include "platform/RunLock.h"
#include "tests/revise/ReviseMachine.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"
#include "tools/revise/JsonLine.h"
#include "tools/revise/ReviseCommand.h"
#include "tools/sabun/SfntFont.h"

namespace {

// What one run of the command left behind: its exit status and the whole text of its two output
// streams. The status starts at -1 so that an Outcome nobody filled in does not pass for a
// success.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;

    // Splits standard output at line feeds. getline gives no empty entry after a final line feed,
    // so back() is the last record written. A JSON listing of three fonts gives seven entries:
    // three found, three copy and one summary.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
        return result;
    }
    // Looks through standard output alone; tests that care about warnings or progress read err
    // themselves.
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// How the command is started: its language and its kind of terminal.
struct Setting {
    // An aggregate with defaults, so Setting{CommandText::Language::Japanese} changes the language
    // and leaves the other two fields as they are.
    CommandText::Language language = CommandText::Language::English;
    bool bPlainProgress = false;
    // How long the command waits for another run's lock. Tests that keep the lock held on purpose
    // shorten this to 0.5 or 1.0, otherwise they would sit out the full default.
    double lockWait = 120.0;
};

// Joins a machine in a temporary folder, with its own host folder, volume and fonts, to a fake
// platform that points the command at it. Tests prepare the machine first, then call run() and
// compare both the reported text and the font bytes on disk.
class ReviseCommandTest : public ::testing::Test {
  protected:
    // Body order does not matter here, but it has to finish before run(): the command takes its
    // own path, its temporary folder and the volumes to search from the platform. With one volume
    // set, fonts elsewhere on the real machine stay out of the counts.
    ReviseCommandTest() : m_machine("K-FNT-Sample"), m_scoped(m_platform) {
        m_platform.setApplicationPath(m_machine.program());
        m_platform.setTemporaryDirectory(m_machine.temporaryFolder());
        m_platform.setVolumes({FakePlatform::Volume{m_machine.volume()}});
        // The fonts come in name order: B, M, R.
        m_platform.sortListings(true);
    }

    // Calls the command in this process rather than starting a program, so it sees the fake
    // platform and writes into string streams. Progress is off unless asked for, which is why most
    // tests can expect nothing on err.
    Outcome run(const std::vector<std::string>& args, bool bProgress = false,
                Setting setting = Setting()) {
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        // Wide enough for every line of this machine, whatever TMPDIR is.
        s_columns = 100 + m_machine.root().size();
        // The width callback captures nothing, so the number it returns has to live in the static
        // s_columns, set just above. Root's length is added to 100 there because a long temporary
        // path would otherwise be shortened in the progress lines and no longer match the expected
        // text.
        outcome.status = ReviseCommand::run(
            args, {out, err, bProgress, [] { return s_columns; }, setting.language,
                   setting.bPlainProgress, nullptr, false, setting.lockWait});
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    // The path in the Fonts folder of the volume, where installAll() and installFont(style)
    // without a folder put a font. Copies placed in other folders need a path of their own.
    std::string font(char style) const {
        return m_machine.volume() + "/Fonts/" + m_machine.fontFile(style);
    }
    // Compares every byte with the older fixture, not just the revision number, so a font that was
    // partly written or had some other table changed also counts as no longer older.
    bool isOlder(char style) const {
        return testfiles::readBytes(font(style)) ==
               testfiles::readBytes(testfiles::fixturePath(ReviseMachine::fixtureName(style, false)));
    }
    // head.fontRevision of the installed font, 0 when it cannot be read.
    uint32_t revision(char style) const {
        // Goes back to the disk on each call, so the answer is the state after the run and not
        // what the command claimed. The 0 for an unreadable font equals no revision the tests
        // expect.
        const std::vector<uint8_t> bytes = testfiles::readBytes(font(style));
        SfntFont parsed;
        std::string error;
        return parsed.parse(bytes.data(), bytes.size(), error) ? parsed.fontRevision() : 0;
    }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // m_platform therefore exists before m_scoped takes it, and m_scoped is gone before the
    // platform and the machine's folders are.
    ReviseMachine m_machine;
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
    static size_t s_columns;
};

size_t ReviseCommandTest::s_columns = 100;

// head.fontRevision is a 16.16 fixed-point number: the high half is 1 and the low half 0x199A is
// 6554, and 6554 / 65536 is about 0.1000, which makes 1.100.
constexpr uint32_t kRevision1100 = 0x0001199A;

// Without --yes the command only reports. The test checks this from three sides: the text says so,
// the summary has changed false, and the font bytes and the temporary folder are as before.
TEST_F(ReviseCommandTest, AloneListsWhatEachFontWouldBecomeAndChangesNothing) {
    m_machine.installAll();
    const Outcome plain = run({});
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.has("Found 3 fonts:\n  " + font('B') + "\n"
                          "    K-FNT Tokiwaza Pro B 1.000 -> 1.100 (K-FNT-Sample-B.dat)\n"))
        << plain.out;
    EXPECT_TRUE(plain.has("Nothing was changed; run with --yes to revise these fonts.")) << plain.out;

    const Outcome json = run({"--json"});
    EXPECT_EQ(json.status, 0);
    const std::vector<std::string> lines = json.lines();
    // Three found records, three copy records and the summary. It is an ASSERT because the fixed
    // indexes below would read past the end of a shorter list.
    ASSERT_EQ(lines.size(), 7u) << json.out;
    // Index 2 is R because listings are sorted and the file names differ only in their style
    // letter: B, M, R. The same order puts R's copy record at 3 + 2 = 5.
    EXPECT_EQ(lines[2], "{\"type\":\"found\",\"schema\":1,\"index\":2,\"path\":\"" + font('R') +
                            "\",\"font\":\"K-FNT Tokiwaza Pro R\",\"revision\":\"1.000\","
                            "\"sabun\":\"" + m_machine.hostFolder() + "/K-FNT-Sample-R.dat\","
                            "\"newRevision\":\"1.100\",\"previewCode\":0,\"previewMessage\":null}");
    // Then the state of each copy.
    EXPECT_EQ(lines[5], "{\"type\":\"copy\",\"schema\":1,\"path\":\"" + font('R') +
                            "\",\"font\":\"K-FNT Tokiwaza Pro R\",\"revision\":\"1.000\","
                            "\"sabun\":\"" + m_machine.hostFolder() + "/K-FNT-Sample-R.dat\","
                            "\"state\":\"would-revise\",\"newRevision\":\"1.100\",\"code\":null,"
                            "\"reason\":null,\"cause\":null,\"step\":null,\"tag\":null}");
    EXPECT_NE(lines[6].find("\"mode\":\"list\",\"status\":\"listed\",\"changed\":false,"
                            "\"found\":3,\"revised\":0,\"code\":0"),
              std::string::npos)
        << lines[6];
    EXPECT_NE(lines[6].find("\"wouldRevise\":3,\"copies\":3,\"current\":0,\"refused\":0,"),
              std::string::npos)
        << lines[6];
    // The status and the text could both be right while a font was touched, so the bytes are
    // compared as well.
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }
    EXPECT_TRUE(testfiles::listNames(m_machine.temporaryFolder()).empty());
}

// Runs the update twice over the same fonts: the first run must revise all three, the second must
// find nothing to do and still end with 0.
TEST_F(ReviseCommandTest, YesRevisesEveryFontInOrder) {
    m_machine.installAll();
    const Outcome outcome = run({"--yes", "--json"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    const std::vector<std::string> lines = outcome.lines();
    ASSERT_EQ(lines.size(), 7u) << outcome.out;
    const char styles[] = {'B', 'M', 'R'};
    for (size_t i = 0; i < 3; ++i) {
        // The three found records come first, so the result of font i is at 3 + i. With --yes on a
        // machine where everything is to be revised, result records stand where the listing has
        // its copy records, and the total is seven again.
        EXPECT_EQ(lines[3 + i], "{\"type\":\"result\",\"schema\":1,\"index\":" + std::to_string(i) +
                                    ",\"path\":\"" + font(styles[i]) +
                                    "\",\"status\":\"revised\",\"code\":0,\"message\":null}");
        // Checks the installed file too, as a result record alone would not show that the new font
        // arrived at its path.
        EXPECT_EQ(revision(styles[i]), kRevision1100) << styles[i];
    }
    EXPECT_NE(lines[6].find("\"mode\":\"update\",\"status\":\"revised\",\"changed\":true,"
                            "\"found\":3,\"revised\":3,\"code\":0,\"message\":null"),
              std::string::npos)
        << lines[6];

    // Revised fonts are not found again: nothing to do, and that is success.
    // They are current, which is not the same as none installed.
    const Outcome again = run({"--yes"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.has("Current, 3 copies:\n  " + font('B') + "\n"
                          "    K-FNT Tokiwaza Pro B 1.100 (K-FNT-Sample-B.dat)\n"))
        << again.out;
    EXPECT_TRUE(again.has("All 3 copies found are current; nothing was changed (host folder " +
                          m_machine.hostFolder() + ", 3 sabun files)."))
        << again.out;
    // In JSON an all-current machine has the status nothing-found and found 0, since found counts
    // fonts to revise. The current copies are told apart by the counts of copies, as the tests
    // below show.
    const Outcome againJson = run({"--yes", "--json"});
    EXPECT_NE(againJson.out.find("\"status\":\"nothing-found\",\"changed\":false,\"found\":0"),
              std::string::npos)
        << againJson.out;
}

// The GPOS table (directory entry 2 of every fixture) with one byte
// flipped: its checksum is wrong, its head intact.
void damageGpos(const std::string& path) {
    std::vector<uint8_t> bytes = testfiles::readBytes(path);
    // An sfnt file starts with a 12-byte header followed by 16-byte directory entries, so reading
    // entry 2 needs 12 + 3 * 16 = 60 bytes. A failed ASSERT here leaves this helper only; the
    // calling test is marked failed but runs on.
    ASSERT_GE(bytes.size(), 12u + 3 * 16);
    ASSERT_EQ(std::string(bytes.begin() + 12 + 2 * 16, bytes.begin() + 12 + 2 * 16 + 4), "GPOS");
    // An entry holds tag, checksum, offset and length, four bytes each. Entry 2 begins at 12 + 32
    // = 44, so its offset field is at 44 + 8 = 52.
    const size_t at = 12 + 2 * 16 + 8;
    // The field is big-endian. Each byte is widened before its shift because a plain byte would
    // become a signed int, and 24 places would then reach the sign bit.
    const uint32_t offset = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                            uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    ASSERT_LT(offset + 5, bytes.size());
    // XOR with 0xFF changes the byte whatever it was. The directory keeps the old checksum, so it
    // no longer agrees with the table, while the head table still gives the revision.
    bytes[offset + 5] ^= 0xFF;
    testfiles::writeBytes(path, bytes);
}

// Every copy the search meets has its state: current, would be revised, or
// refused with its cause; none of it changes what --yes revises.
TEST_F(ReviseCommandTest, EachCopyHasItsStateAndTheRefusedTheirCause) {
    // Adds the sabun files without installAll(), because each copy is placed by hand below and an
    // extra good set in Fonts would spoil the counts.
    m_machine.addSabunFile('R');
    m_machine.addSabunFile('M');
    m_machine.addSabunFile('B');
    const std::string vol = m_machine.volume();
    struct Copy {
        const char* folder;
        char style;
        const char* state;
        const char* revision;  // null: none
        const char* reason;    // null: none
        const char* cause;
    };
    // One row for each way a copy can end up: one current, one to revise and four refused. The
    // last two have no revision because a pipe and a text file hold no font to read one from. The
    // folders are in name order, so Damaged comes before Fonts, which decides how the --yes run at
    // the end goes.
    const Copy copies[] = {
        {"Current", 'R', "current", "1.100", nullptr, nullptr},
        {"Damaged", 'M', "refused", "1.000", "damaged",
         "a table's checksum is wrong (the font is damaged): directory entry 2 ('GPOS')"},
        {"Fonts", 'B', "would-revise", "1.000", nullptr, nullptr},
        {"Other", 'B', "refused", "1.000", "other-font",
         "another font under this file name: its full name is not the one the sabun file revises"},
        {"Pipe", 'R', "refused", nullptr, "not-regular", "not a regular file"},
        {"Text", 'M', "refused", nullptr, "not-cff", "not an OpenType font with CFF outlines"},
    };
    auto pathOf = [&](const Copy& copy) {
        return vol + "/" + copy.folder + "/" + m_machine.fontFile(copy.style);
    };
    for (const Copy& copy : copies) {
        testfiles::makeFolders(vol + "/" + copy.folder);
    }
    testfiles::copyFixture(ReviseMachine::fixtureName('R', true), pathOf(copies[0]));
    m_machine.installFont('M', "Damaged");
    damageGpos(pathOf(copies[1]));
    m_machine.installFont('B', "Fonts");
    // Puts R's font under B's file name: a healthy font of the older revision that only its full
    // name gives away.
    testfiles::copyFixture(ReviseMachine::fixtureName('R', false), pathOf(copies[3]));
    // Opening a pipe for reading normally blocks until somebody writes to it, and nobody does
    // here. A search that opened every matching name without looking at its type would hang on
    // this one.
    ASSERT_EQ(::mkfifo(pathOf(copies[4]).c_str(), 0644), 0);
    testfiles::writeText(pathOf(copies[5]), "not a font\n");

    const Outcome json = run({"--json"});
    EXPECT_EQ(json.status, 0) << json.out;
    std::vector<std::string> copyLines;
    for (const std::string& line : json.lines()) {
        // rfind with position 0 looks for the text at the very start only, so this is a
        // starts-with test that does not scan the rest of the line.
        if (line.rfind("{\"type\":\"copy\"", 0) == 0) {
            copyLines.push_back(line);
        }
    }
    // Guards both ways: a copy left out and a copy reported twice would each change the count,
    // which the lookup by path below would not notice for a duplicate.
    ASSERT_EQ(copyLines.size(), std::size(copies)) << json.out;
    for (const Copy& copy : copies) {
        const std::string path = "\"path\":\"" + pathOf(copy) + "\"";
        const auto line = std::find_if(copyLines.begin(), copyLines.end(), [&](const std::string& l) {
            return l.find(path) != std::string::npos;
        });
        ASSERT_NE(line, copyLines.end()) << path << "\n" << json.out;
        EXPECT_NE(line->find("\"state\":\"" + std::string(copy.state) + "\""), std::string::npos)
            << *line;
        // A missing revision must be a bare null and not the quoted word, so the quotes belong to
        // one branch of the expected text and not to the other.
        EXPECT_NE(line->find(copy.revision ? "\"revision\":\"" + std::string(copy.revision) + "\""
                                           : std::string("\"revision\":null")),
                  std::string::npos)
            << *line;
        if (copy.reason != nullptr) {
            EXPECT_NE(line->find("\"code\":2,\"reason\":\"" + std::string(copy.reason) +
                                 "\",\"cause\":\"" + copy.cause + "\""),
                      std::string::npos)
                << *line;
        } else {
            EXPECT_NE(line->find("\"reason\":null,\"cause\":null"), std::string::npos) << *line;
        }
    }
    const std::string summary = json.lines().back();
    // The two found are Damaged and Fonts: the damaged font still shows an older revision, so it
    // counts as found although it is refused. The states add up to all the copies: 1 + 1 + 4 = 6.
    EXPECT_NE(summary.find("\"found\":2,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"wouldRevise\":1,\"copies\":6,\"current\":1,\"refused\":4,"),
              std::string::npos)
        << summary;

    // In plain lines the damaged font shows its revision and its cause;
    // the copies set aside follow the found ones.
    const Outcome plain = run({});
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.has("    K-FNT Tokiwaza Pro M 1.000 -> cannot be revised: result 2 (")) << plain.out;
    EXPECT_TRUE(plain.has("\n    a table's checksum is wrong (the font is damaged): directory entry "
                          "2 ('GPOS')\n"))
        << plain.out;
    // Three refused here against four in the total line: the damaged copy was already shown among
    // the found fonts, so this section has only Other, Pipe and Text.
    EXPECT_TRUE(plain.has("Current, 1 copy:\n  " + pathOf(copies[0]) + "\n"
                          "    K-FNT Tokiwaza Pro R 1.100 (K-FNT-Sample-R.dat)\n"
                          "Refused, 3 copies:\n"))
        << plain.out;
    EXPECT_TRUE(plain.has("  " + pathOf(copies[4]) + "\n    K-FNT Tokiwaza Pro R ? "
                          "(K-FNT-Sample-R.dat)\n    not a regular file\n"))
        << plain.out;
    EXPECT_TRUE(plain.has("6 copies: 1 would be revised, 1 current, 4 refused.\n")) << plain.out;

    // --yes revises what the wizard would, and still tells of the others.
    const Outcome revised = run({"--yes", "--json"});
    // The damaged font comes first in name order and ends the run with its result 2. In the update
    // summary it is no longer counted under refused, which leaves 3; with one current copy and the
    // two found ones that is again 6.
    EXPECT_EQ(revised.status, 2) << revised.out;
    const std::string last = revised.lines().back();
    EXPECT_NE(last.find("\"copies\":6,\"current\":1,\"refused\":3,"), std::string::npos) << last;
}

// As root the listing refuses a link the job would not follow: here into a
// folder the search leaves out. The link's target is not changed by --yes.
TEST_F(ReviseCommandTest, ALinkRootDoesNotFollowIsRefusedInTheListing) {
    // Other users do not fall under the link rule, so the expectations below hold for root alone.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the link rule is root's";
    }
    m_machine.addSabunFile('R');
    // The real font lies in a folder the search leaves out, so the link in Fonts is the one way to
    // it and copies is 1.
    const std::string target = m_machine.installFont('R', "Pkg.app/Contents");
    testfiles::makeFolders(m_machine.volume() + "/Fonts");
    testfiles::makeSymlink(target, font('R'));
    const Outcome json = run({"--json"});
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_NE(json.out.find("\"state\":\"refused\",\"newRevision\":null,\"code\":2,"
                            "\"reason\":\"link-refused\",\"cause\":\"a link root does not follow"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"wouldRevise\":0,\"copies\":1,\"current\":0,\"refused\":1,"),
              std::string::npos)
        << json.out;
    // Listing a refused link is a success, but asking to revise it is not: --yes ends with 2, the
    // same number the listing gives as the copy's code.
    EXPECT_EQ(run({"--yes"}).status, 2);
    EXPECT_EQ(testfiles::readBytes(target),
              testfiles::readBytes(testfiles::fixturePath(ReviseMachine::fixtureName('R', false))));
}

TEST_F(ReviseCommandTest, NoCopyInstalledIsNotTheSameAsAllCurrent) {
    // One sabun file and no font at all. found is 0 here just as on an all-current machine, so the
    // zero in copies and the different sentence are what tell the two apart.
    m_machine.addSabunFile('R');
    const Outcome plain = run({});
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.has("No copy of the fonts is installed; nothing was changed (host folder " +
                          m_machine.hostFolder() + ", 1 sabun file).\n"))
        << plain.out;
    const Outcome ja = run({}, false, Setting{CommandText::Language::Japanese});
    EXPECT_TRUE(ja.has("フォントのコピーはインストールされていません。")) << ja.out;
    const Outcome json = run({"--json"});
    EXPECT_NE(json.out.find("\"status\":\"nothing-found\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"copies\":0,\"current\":0,\"refused\":0,"), std::string::npos)
        << json.out;
}

TEST_F(ReviseCommandTest, FirstFailureEndsTheRunWithItsCodeAndTheWizardsMessage) {
    // The broken file belongs to M because M is in the middle of the order B, M, R. One run then
    // shows all three endings: revised, failed and not attempted.
    m_machine.addSabunFile('R');
    m_machine.addBrokenSabunFile('M');
    m_machine.addSabunFile('B');
    // With false the fonts are installed and the host folder stays as prepared, so M's broken
    // sabun file is still there when the command runs.
    m_machine.installAll(false);

    // The list already tells that M cannot be revised.
    const Outcome listed = run({});
    // A font that cannot be revised is a finding of the list, not a failure of it; the 7 becomes
    // the exit status only with --yes.
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.has("K-FNT Tokiwaza Pro M 1.000 -> cannot be revised: result 7 (")) << listed.out;

    const Outcome plain = run({"--yes"});
    EXPECT_EQ(plain.status, 7);
    const std::string message = "Cannot read the sabun file for K-FNT-Sample-M.otf.";
    EXPECT_TRUE(plain.has("Revised " + font('B') + "\nFailed  " + font('M') + ": result 7 (")) << plain.out;
    // Under it, why: the loader's reason and the record it failed at.
    const std::string cause = "cannot read the sabun file for K-FNT-Sample-M.otf: a sabun tag "
                              "record runs past the end of the file: record 0";
    // Matched as one piece to fix the order: the wizard's message, the cause under it, the fonts
    // left over, then the closing line. 1 of 3 is B, revised before the failure.
    EXPECT_TRUE(plain.has("\n  " + message + "\n  " + cause + "\nNot attempted " + font('R') +
                          "\nStopped at the first failure: 1 of 3 fonts revised.\n"))
        << plain.out;
    EXPECT_EQ(revision('B'), kRevision1100);
    EXPECT_TRUE(isOlder('M'));
    EXPECT_TRUE(isOlder('R'));

    // Without this B would be current after the first run and drop out of the found fonts, and the
    // counts below, 3 found and 1 revised, would not come out.
    m_machine.installFont('B');  // the older revision again
    const Outcome json = run({"--yes", "--json"});
    EXPECT_EQ(json.status, 7);
    EXPECT_NE(json.out.find("\"status\":\"failed\",\"code\":7,\"message\":\"" + message + "\","),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"path\":\"" + font('R') + "\",\"status\":\"not-attempted\","
                            "\"code\":null,\"message\":null}"),
              std::string::npos);
    // A failed run can still have changed the machine: changed is true because B was done before M
    // failed. failedPath names the font that ended the run.
    EXPECT_NE(json.out.find("\"status\":\"failed\",\"changed\":true,\"found\":3,\"revised\":1,"
                            "\"code\":7,\"message\":\"" + message + "\",\"failedPath\":\"" +
                            font('M') + "\""),
              std::string::npos)
        << json.out;
}

TEST_F(ReviseCommandTest, FailureOfTheReplacementGivesItsCode) {
    m_machine.installAll();
    // The planned failure hits B, the first font, so the run ends before M and R are tried and all
    // three must keep their older bytes.
    m_platform.fail(PlatformOp::SetPermissions, m_machine.fontFile('B'));
    const Outcome outcome = run({"--yes"});
    EXPECT_EQ(outcome.status, 8);
    EXPECT_TRUE(outcome.has("Cannot make the new font file (K-FNT-Sample-B.otf)."))
        << outcome.out;
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }
}

TEST_F(ReviseCommandTest, AFailureNamesItsCauseFromTheSystemsError) {
    m_machine.installAll();
    const std::string folder = m_machine.volume() + "/Fonts";
    const struct {
        int error;
        std::string cause;
    } cases[] = {
        {ENOSPC, "cannot copy the new font into " + folder + ": No space left on device"},
        {EACCES, "cannot copy the new font into " + folder +
                     ": Permission denied; an administrator is needed: run sudo "
                     "tokiwaza-revise, or use the wizard, which asks through polkit"},
        {EROFS, "cannot copy the new font into " + folder + ": Read-only file system"},
    };
    // Each case gets a fresh platform, so a failure planned for one error number does not carry
    // over to the next. run() then works on this platform instead of the fixture's.
    for (const auto& c : cases) {
        FakePlatform platform;
        platform.setApplicationPath(m_machine.program());
        platform.setTemporaryDirectory(m_machine.temporaryFolder());
        platform.setVolumes({FakePlatform::Volume{m_machine.volume()}});
        platform.sortListings(true);
        // The third argument is the error number the copy step reports. The failure has to hold
        // for both runs below, the plain one and the JSON one.
        platform.fail(PlatformOp::CopyToNewFileIn, m_machine.fontFile('B'), c.error);
        ScopedPlatform scoped(platform);
        const Outcome plain = run({"--yes"});
        EXPECT_EQ(plain.status, 10);
        EXPECT_TRUE(plain.has("\n  " + c.cause + "\nNot attempted ")) << plain.out;
        const Outcome json = run({"--yes", "--json"});
        // The cause is the same sentence in both formats. In JSON it is joined by the step and the
        // error's symbolic name, so a script need not take the sentence apart.
        EXPECT_NE(json.out.find("\"cause\":" + JsonLine::quoted(c.cause) +
                                ",\"step\":\"stage\",\"error\":\"" +
                                FailureText::errorName(c.error) + "\""),
                  std::string::npos)
            << json.out;
    }
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }
}

// A font whose table is damaged reads perfectly well: the command names the
// damage, with the table, in the line and in JSON, never a read failure.
TEST_F(ReviseCommandTest, ADamagedTableIsNamedNotTakenForAnUnreadableFile) {
    m_machine.installAll();
    std::vector<uint8_t> bytes = testfiles::readBytes(font('B'));
    SfntView::Entry gpos;
    ASSERT_TRUE(SfntView(bytes.data(), bytes.size()).findEntry("GPOS", gpos));
    // Flips a byte in the middle of the table. Directory and head stay intact, so the font is
    // still recognised and found, and the fault shows only when checksums are compared.
    bytes[gpos.table.offset + gpos.table.length / 2] ^= 0xFF;
    testfiles::writeBytes(font('B'), bytes);
    const std::string cause = "cannot revise " + font('B') +
                              ": a table's checksum is wrong (the font is damaged): directory "
                              "entry " +
                              std::to_string(gpos.index) + " ('GPOS')";
    const Outcome plain = run({"--yes"});
    EXPECT_EQ(plain.status, 2);
    EXPECT_TRUE(plain.has("\n  " + cause + "\n")) << plain.out;
    const Outcome json = run({"--yes", "--json"});
    // error is null because no system call failed: the file could be read, its contents are what
    // is wrong.
    EXPECT_NE(json.out.find("\"cause\":" + JsonLine::quoted(cause) +
                            ",\"step\":\"read-font\",\"error\":null"),
              std::string::npos)
        << json.out;
    // Compared with the damaged bytes, not with the fixture: a refused font must stay exactly as
    // it was, damage included.
    EXPECT_EQ(testfiles::readBytes(font('B')), bytes);
}

TEST_F(ReviseCommandTest, SeveralSabunFilesForOneFontAreNamedOnStandardError) {
    m_machine.installAll();
    // A second copy of R's sabun file under another extension, so two files in the host folder
    // name the same font.
    testfiles::writeBytes(m_machine.hostFolder() + "/K-FNT-Sample-R.old",
                          testfiles::readBytes(m_machine.hostFolder() + "/K-FNT-Sample-R.dat"));
    const Outcome outcome = run({"--json"});
    EXPECT_EQ(outcome.status, 0);
    // The full text of err is compared, so nothing else may appear there. Keeping the warning off
    // standard output leaves the JSON lines readable by a program.
    EXPECT_EQ(outcome.err, "tokiwaza-revise: several sabun files name K-FNT-Sample-R.otf "
                           "(K-FNT-Sample-R.dat, K-FNT-Sample-R.old); K-FNT-Sample-R.dat is "
                           "taken\n");
}

TEST_F(ReviseCommandTest, AnotherRunOnTheMachineIsWaitedForOrEndsTheCommandWith12) {
    testfiles::makeFolders(m_machine.root() + "/run");
    // Set before the lock is taken, so that the lock held by the test and the one the command
    // wants belong to the same folder.
    m_platform.setRuntimeFolder(m_machine.root() + "/run");
    m_machine.installAll();
    RunLock other;
    ASSERT_EQ(other.lockRun(1, {}), RunLock::State::Held);

    // Held for longer than the command waits: nothing changes.
    Setting shortWait;
    shortWait.lockWait = 0.5;
    const Outcome busy = run({"--yes"}, false, shortWait);
    // Running out of time has a status of its own, so a caller can tell it from a failed font and
    // simply try again later.
    EXPECT_EQ(busy.status, kUpdateErrorBusy);
    EXPECT_TRUE(busy.has("Waiting for another revision run on this machine to end...\n"
                         "Not attempted " + font('B') + "\n"))
        << busy.out;
    EXPECT_TRUE(busy.has("Another revision run did not end in time: 0 of 3 fonts revised.\n"))
        << busy.out;
    // The lock is still held by other, so this run waits in vain as well. The waiting message is a
    // record of its own in JSON, which keeps standard output one object to a line.
    const Outcome busyJson = run({"--yes", "--json"}, false, shortWait);
    EXPECT_EQ(busyJson.status, kUpdateErrorBusy);
    EXPECT_NE(busyJson.out.find("{\"type\":\"waiting\",\"schema\":1,\"message\":"),
              std::string::npos);
    EXPECT_NE(busyJson.out.find("\"status\":\"busy\",\"changed\":false"), std::string::npos)
        << busyJson.out;
    EXPECT_NE(busyJson.out.find("\"step\":\"lock\""), std::string::npos) << busyJson.out;
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }

    // Let go once the command says that it waits: it then revises.
    struct Watched : std::stringbuf {
        // Atomic because the thread running the command sets it while the releasing thread polls
        // it. The text buffer itself is read only on the command's side.
        std::atomic<bool> bWaiting{false};
        // Called when the stream is flushed, so the command must flush its waiting line for the
        // flag to be set. Looking at the text here means the lock is let go only after the message
        // is really out.
        int sync() override {
            if (str().find("Waiting for another") != std::string::npos) {
                bWaiting = true;
            }
            return 0;
        }
    } watched;
    std::ostream out(&watched);
    std::ostringstream err;
    std::thread release([&] {
        // 2000 turns of 10 ms are about 20 seconds. After that the lock is released anyway, so a
        // command that never says it waits cannot leave this thread running for good.
        for (int i = 0; i < 2000 && !watched.bWaiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        other.release();
    });
    const int status = ReviseCommand::run({"--yes"}, {out, err});
    // Joined before the text is read and before other and watched go out of scope, since the
    // thread uses both; destroying a thread that was not joined would end the whole program.
    release.join();
    const std::string text = watched.str();
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Waiting for another revision run on this machine to end...\n"
                        "Revised " + font('B') + "\n"),
              std::string::npos)
        << text;
    // R is the last in order, so its new revision shows that the run went on to the end after the
    // wait.
    EXPECT_EQ(revision('R'), kRevision1100);
}

// A user who holds her own lock while root revises: the command revises the
// other user's font and root's, says which one it could not revise and
// how many it did, and ends with 12.
TEST_F(ReviseCommandTest, AUserHoldingHerLockLeavesOnlyHerFontUnrevised) {
    const std::optional<testfiles::User> her = testfiles::secondUser("tkw-replace");
    const std::optional<testfiles::User> other = testfiles::secondUser("tkw-other");
    if (!her || !other) {
        GTEST_SKIP() << "needs root and two more users";
    }
    // Her process has to pass through this folder to reach her runtime folder, so it needs search
    // permission for other users. The folders above it are not the test's to change, hence the
    // check and the skip that follow.
    ASSERT_EQ(::chmod(m_machine.root().c_str(), 0755), 0);
    if (!testfiles::asUser(*her, [&] { return ::access(m_machine.root().c_str(), X_OK) == 0; })) {
        GTEST_SKIP() << "the second user cannot enter the temporary folder " << m_machine.root();
    }
    const std::string runtime = m_machine.root() + "/run";
    for (const testfiles::User& user : {*her, *other}) {
        // Each user gets a folder named by user id, owned by that user and closed to others with
        // mode 0700, the layout Linux login sessions use under /run/user.
        const std::string own = runtime + "/user/" + std::to_string(user.uid);
        testfiles::makeFolders(own);
        ASSERT_EQ(::chown(own.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((runtime + "/user").c_str(), 0755), 0);
    m_platform.setRuntimeFolder(runtime);
    for (char style : {'R', 'M', 'B'}) {
        m_machine.addSabunFile(style);
    }
    // A font with the user who is to own its folder and file; without an owner it stays root's.
    struct Owned {
        char style;
        const char* folder;
        std::optional<testfiles::User> owner;
    };
    // The folder names set the order: her font comes first, so the run meets the held lock at once
    // and has to carry on past it to the other two.
    const Owned fonts[] = {{'R', "A-hers", her}, {'M', "B-other", other}, {'B', "C-root", {}}};
    // Two pipes join the processes. The child writes to ready once it has its lock, and waits on
    // release until the parent closes its end.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);
        ::close(ready[0]);
        // Groups go first and the user id last: once the process has given up root it may no
        // longer change its groups. The exit codes 2 and 3 tell a failed change of user from a
        // lock that was not got.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(her->gid, her->gid, her->gid) != 0 ||
            ::setresuid(her->uid, her->uid, her->uid) != 0) {
            ::_exit(2);
        }
        RunLock lock;
        if (lock.lockRun(5, {}) != RunLock::State::Held) {
            ::_exit(3);
        }
        // The value of the byte has no meaning, its arrival does. The read that follows returns
        // when the parent closes its end or exits, so the child does not outlive a test that stops
        // early. It leaves by _exit, which skips the destructors it inherited from the test, such
        // as the machine's.
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);  // until the test ends
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    // Bounded: a holder that could not take her lock fails the test at once.
    pollfd entry{ready[0], POLLIN, 0};
    char byte = 0;
    // poll also reports a pipe whose writer is gone, so reading one byte is required too: a child
    // that exited early gives 0 bytes and fails here. The wait is at most 10 seconds.
    ASSERT_TRUE(::poll(&entry, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1)
        << "her run could not take her lock";
    std::vector<std::string> paths;
    // The fonts are installed anew for each format, because the first pass revises two of them and
    // the second would otherwise find only hers.
    for (const char* format : {"plain", "json"}) {
        paths.clear();
        for (const Owned& font : fonts) {
            paths.push_back(m_machine.installFont(font.style, font.folder));
            if (font.owner) {
                const std::string folder = m_machine.volume() + "/" + font.folder;
                // The folder changes hands as well as the file, so that the font belongs to its
                // user in both respects. This comes after installFont, which writes the file as
                // root.
                ASSERT_EQ(::chown(folder.c_str(), font.owner->uid, font.owner->gid), 0);
                ASSERT_EQ(::chown(paths.back().c_str(), font.owner->uid, font.owner->gid), 0);
            }
        }
        Setting shortWait;
        shortWait.lockWait = 1.0;
        const bool bJson = std::string(format) == "json";
        const Outcome outcome =
            run(bJson ? std::vector<std::string>{"--yes", "--json"} : std::vector<std::string>{"--yes"},
                false, shortWait);
        // Two fonts were revised, yet the status is 12: one font left undone is enough to keep the
        // run from ending with 0.
        EXPECT_EQ(outcome.status, kUpdateErrorBusy) << outcome.out;
        if (bJson) {
            EXPECT_TRUE(outcome.has("{\"type\":\"result\",\"schema\":1,\"index\":0,\"path\":" +
                                    JsonLine::quoted(paths[0]) + ",\"status\":\"busy\",\"code\":12"))
                << outcome.out;
            EXPECT_TRUE(outcome.has("\"status\":\"busy\",\"changed\":true,\"found\":3,\"revised\":2"))
                << outcome.out;
            EXPECT_TRUE(outcome.has("\"busy\":1}")) << outcome.out;
        } else {
            // Both lines follow each other directly, in folder order: a held lock skips that
            // user's font and does not end the run as a failed font does.
            EXPECT_TRUE(outcome.has("Revised " + paths[1] + "\nRevised " + paths[2] + "\n"))
                << outcome.out;
            EXPECT_TRUE(outcome.has("Not revised " + paths[0] + ": result 12")) << outcome.out;
            EXPECT_TRUE(outcome.has("Another revision run did not end in time: 2 of 3 fonts "
                                    "revised; 1 font not revised.\n"))
                << outcome.out;
        }
        // Her font has style R, so it is compared with R's older fixture; a busy font must not be
        // touched at all.
        EXPECT_EQ(testfiles::readBytes(paths[0]),
                  testfiles::readBytes(testfiles::fixturePath(ReviseMachine::fixtureName('R', false))));
    }
    ::close(release[1]);
    // Closing the release pipe just above let the child's read return. Its exit code 0 confirms
    // that it had held the lock through both passes.
    int status = 0;
    EXPECT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
}

// Wrong arguments end the command before any work: status 64, a message and a hint on standard
// error, nothing on standard output, and the fonts as they were.
TEST_F(ReviseCommandTest, UsageErrorsHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--force"}, 64, "tokiwaza-revise: unknown option '--force'\n"},
        {{"/usr/share/fonts"}, 64, "tokiwaza-revise: unexpected argument '/usr/share/fonts'\n"},
        {{"--yes", "-x"}, 64, "tokiwaza-revise: unknown option '-x'\n"},
        {{"--ye\x1b]0;x\a"}, 64, "tokiwaza-revise: unknown option '--ye?]0;x?'\n"},
    };
    m_machine.installAll();
    for (const auto& c : cases) {
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, c.status) << c.args[0];
        // The fourth case carries an escape and a bell character in the argument. Each comes back
        // as a question mark, so quoting a bad argument cannot send control sequences to the
        // terminal.
        EXPECT_EQ(outcome.err, c.err + "Try 'tokiwaza-revise --help'.\n");
        EXPECT_TRUE(outcome.out.empty());
    }
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, ReviseCommand::helpText());
    // An unknown option wins over -h even when it comes after it, so all arguments are looked at
    // before help is printed.
    EXPECT_EQ(run({"-h", "--bogus"}).status, 64);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Checks the program name at the start and leaves the number open, so a new version does not
    // break the test.
    EXPECT_EQ(version.out.rfind("tokiwaza-revise ", 0), 0u) << version.out;
}

// Progress belongs on standard error, so output that is piped into a program stays the same with
// or without it. The bars have 20 cells and round down: 99 percent is 19.8 cells and shows 19, so
// the last cell fills only at 100.
TEST_F(ReviseCommandTest, ProgressOnlyWhenAskedAndNeverOnStandardOutput) {
    m_machine.installAll();
    const Outcome quiet = run({"--yes"});
    EXPECT_TRUE(quiet.err.empty());
    // Puts the older fonts back; after the quiet run they are all current, and the live run would
    // have no third font to show.
    m_machine.installAll(false);
    const Outcome live = run({"--yes", "--json"}, true);
    EXPECT_EQ(live.status, 0);
    EXPECT_EQ(live.out.find('\x1b'), std::string::npos);
    EXPECT_NE(live.err.find("Searching " + m_machine.volume() + "/Fonts"), std::string::npos)
        << live.err;
    // The last report of the third font: 99 overall, 100 for the step.
    EXPECT_NE(live.err.find("[3/3] Revising " + font('R') + ".\n"
                            "  overall [###################.]  99 %\n"
                            "  step    [####################] 100 %\n"
                            "  Copying K-FNT-Sample-R.dat from the temporary folder."),
              std::string::npos)
        << live.err;
    // Every live line is erased again.
    EXPECT_EQ(live.err.substr(live.err.size() - 4), "\r\x1b[K");
}

TEST_F(ReviseCommandTest, NoSabunFileIsAConfigurationError) {
    // Fonts to revise, and in the host folder only a file that is no sabun file.
    m_machine.installAll(false);
    // The .txt name carries the right stem for R but is not taken as a sabun file, so the folder
    // counts as holding none although it is not empty.
    testfiles::writeBytes(m_machine.hostFolder() + "/K-FNT-Sample-R.txt", {'x'});
    const Outcome plain = run({"--yes"});
    EXPECT_EQ(plain.status, ReviseCommand::kExitConfiguration);
    // The whole output is compared: without sabun files the command cannot know which fonts to
    // look for, so no list and no count of copies comes before the message.
    EXPECT_EQ(plain.out, "The host folder " + m_machine.hostFolder() +
                             " holds no sabun file: a configuration error; nothing was changed.\n");
    // The plain list ends with the same configuration status as --yes, unlike a machine with sabun
    // files and no fonts, which is a success.
    const Outcome json = run({"--json"});
    EXPECT_EQ(json.status, ReviseCommand::kExitConfiguration);
    EXPECT_NE(json.out.find("\"status\":\"no-sabun-files\",\"changed\":false,\"found\":0"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"sabunFiles\":0"), std::string::npos) << json.out;
    for (char style : {'R', 'M', 'B'}) {
        EXPECT_TRUE(isOlder(style)) << style;
    }
}

// The same run as in the English failure test, B revised, M broken, R not attempted, so the two
// can be read side by side when a message changes.
TEST_F(ReviseCommandTest, JapaneseLocaleSpeaksJapaneseWithTheWizardsMessages) {
    m_machine.addSabunFile('R');
    m_machine.addBrokenSabunFile('M');
    m_machine.addSabunFile('B');
    m_machine.installAll(false);
    const Setting japanese{CommandText::Language::Japanese};
    const std::string message = "K-FNT-Sample-M.otfの改訂ファイルの読み込みに失敗しました。";

    // Progress is switched on here because the engine's own messages appear nowhere but in the
    // progress lines on err.
    const Outcome plain = run({"--yes"}, true, japanese);
    EXPECT_EQ(plain.status, 7);
    EXPECT_TRUE(plain.has("改訂しました: " + font('B') + "\n失敗しました: " + font('M') +
                          ": 結果 7\uFF08改訂ファイルを読み込めません\uFF09\n  " + message +
                          "\n  K-FNT-Sample-M.otfの改訂ファイルを読み込めません\uFF08改訂ファイルの"
                          "タグレコードがファイルの終わりを越えています\uFF1Aレコード 0\uFF09"
                          "\n実行していません: " + font('R') +
                          "\n最初の失敗で終わりました: 3 個のフォントのうち 1 個を改訂しました。\n"))
        << plain.out;
    // The engine's own progress messages, as the wizard shows them.
    EXPECT_NE(plain.err.find("[2/3] " + font('M') + "の改訂をしています。\n  全体     ["),
              std::string::npos)
        << plain.err;

    // Keys and values stay as documented; the messages are Japanese.
    m_machine.installFont('B');
    // Status words, codes and keys must not depend on the locale, so a script reads the same
    // record everywhere; only the text in message follows the language.
    const Outcome json = run({"--yes", "--json"}, false, japanese);
    EXPECT_NE(json.out.find("\"status\":\"failed\",\"code\":7,\"message\":\"" + message + "\""),
              std::string::npos)
        << json.out;

    const Outcome usage = run({"--bogus"}, false, japanese);
    EXPECT_EQ(usage.status, ReviseCommand::kExitUsage);
    EXPECT_EQ(usage.err, "tokiwaza-revise: 不明なオプションです: '--bogus'\n"
                         "使い方は 'tokiwaza-revise --help' で表示できます。\n");
    EXPECT_EQ(run({"--help"}, false, japanese).out,
              ReviseCommand::helpText(CommandText::Language::Japanese));
}

// Gathers the output of many runs into one string, takes out the paths, which may hold any
// characters, and requires the rest to be ASCII. A Japanese text that slipped into the English set
// would show up here.
TEST_F(ReviseCommandTest, EnglishOutputIsPlainAsciiApartFromThePaths) {
    for (char style : {'R', 'M', 'B'}) {
        m_machine.addSabunFile(style);
        m_machine.installFont(style, "フォント");
    }
    // A broken sabun file for M brings the failure messages into the collected text, not just
    // those of a smooth run.
    m_machine.addBrokenSabunFile('M');
    std::string all;
    // The order matters: the two lists run while B is still older, then --yes revises it, so the
    // later runs also show how a current copy is described.
    for (const auto& args : {std::vector<std::string>{}, {"--json"}, {"--yes"}, {"--yes", "--json"},
                             {"--bogus"}, {"--help"}}) {
        const Outcome outcome = run(args, true);
        all += outcome.out + outcome.err;
    }
    // Makes sure that progress was really collected; a check for stray characters would pass on an
    // empty string.
    EXPECT_NE(all.find("Revising "), std::string::npos);
    for (const std::string& path : {m_machine.root(), std::string("フォント")}) {
        // Removes every occurrence, searching again from the start each time. It ends because each
        // turn makes the text shorter.
        for (size_t at; (at = all.find(path)) != std::string::npos;) {
            all.erase(at, path.size());
        }
    }
    for (const char c : all) {
        // ASCII bytes have the top bit clear, while each byte of a multi-byte UTF-8 character has
        // it set. The ASSERT stops at the first such byte instead of printing the whole text for
        // each one.
        ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << all;
    }
}

TEST_F(ReviseCommandTest, PlainTerminalGetsPlainLinesWithoutCursorMovement) {
    m_machine.installAll();
    Setting dumb;
    // Stands for a terminal that cannot move its cursor, where each report has to be a line of its
    // own.
    dumb.bPlainProgress = true;
    const Outcome outcome = run({"--yes"}, true, dumb);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    // A carriage return would go back to the start of the line just as an escape sequence could,
    // so both are ruled out.
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Searching " + m_machine.volume() + "/Fonts\n"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("[3/3] Revising " + font('R') + ".\n"), std::string::npos)
        << outcome.err;
    // The two bars of the live form become two numbers on one line, overall first and then the
    // step: 99 and 100 for the same last report.
    EXPECT_NE(outcome.err.find("   99 % 100 %  Copying K-FNT-Sample-R.dat from the temporary "
                               "folder.\n"),
              std::string::npos)
        << outcome.err;
}

TEST(ReviseCommandHostile, NamesWithControlCharactersNeverReachTheTerminal) {
    // A sabun file and a font whose names carry an escape sequence and a
    // byte that is not UTF-8: the catalogue and the search take them.
    const std::string stem = "K-FNT-\x1b[2J\xff";
    // The machine builds the names of the font and of its sabun file from this stem, so the
    // awkward bytes pass through the catalogue, the search and the output alike.
    ReviseMachine machine(stem);
    FakePlatform platform;
    ScopedPlatform scoped(platform);
    platform.setApplicationPath(machine.program());
    platform.setTemporaryDirectory(machine.temporaryFolder());
    platform.setVolumes({FakePlatform::Volume{machine.volume()}});
    machine.addSabunFile('R');
    const std::string path = machine.installFont('R');

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ReviseCommand::run({}, {out, err, true, nullptr}), 0);
    // On the terminal the escape character and the invalid byte each become one question mark,
    // while the harmless [2J between them stays as text.
    EXPECT_NE(out.str().find(machine.volume() + "/Fonts/K-FNT-?[2J?-R.otf\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // Only the progress lines' own erase sequences go to the terminal.
    std::string drawn = err.str();
    // These two sequences are the redraw's own: return to the line start and erase it, and move up
    // one line. With them taken out, an escape character left over could only have come from a
    // name.
    for (const std::string sequence : {"\r\x1b[K", "\x1b[1A"}) {
        for (size_t at; (at = drawn.find(sequence)) != std::string::npos;) {
            drawn.erase(at, sequence.size());
        }
    }
    EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;

    std::ostringstream json;
    EXPECT_EQ(ReviseCommand::run({"--json"}, {json, err, false, nullptr}), 0);
    EXPECT_NE(json.str().find("\"path\":\"" + machine.volume() +
                              "/Fonts/K-FNT-\\u001b[2J\uFFFD-R.otf\""),
              std::string::npos)
        << json.str();
}

}  // namespace
