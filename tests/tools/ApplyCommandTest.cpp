// `sabun apply`: the result line (stdout on success, stderr on failure), the
// exit code, and OUT only on success.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/tools/ToolTestSupport.h"
#include "tools/sabun/SabunCommand.h"
#include "tools/sabun/SabunWriter.h"

using namespace testbytes;
using namespace tooltest;

namespace {

// Builds a sabun file from the two fixtures of a weight. The weight is part of the name, so files
// of several weights fit in one folder. EXPECT stands here because ASSERT needs a function that
// returns void: a failed write is recorded and the path is returned all the same.
std::string wholeTablesFile(const TempDir& dir, const std::string& weight) {
    const std::string path = dir.file("sabun-" + weight + ".dat");
    std::string error;
    EXPECT_TRUE(
        SabunWriter::writeWholeTables(olderFixture(weight), newerFixture(weight), path, error))
        << error;
    return path;
}

// std::system returns a wait status, not an exit code, so the code is unpacked from it; -1 stands
// for a shell that did not exit normally.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ApplyCommandTest, RevisesEachFixtureIntoItsNewerRevision) {
    TempDir dir;
    for (const char* weight : {"R", "M", "B"}) {
        const std::string sabun = wholeTablesFile(dir, weight);
        const std::string out = dir.file(std::string("out-") + weight + ".otf");
        const CommandResult r = runCommand({"apply", olderFixture(weight), sabun, out});
        EXPECT_EQ(r.exitCode, 0) << weight;
        // The whole of stdout is compared, so a second line or a missing line end fails too.
        EXPECT_EQ(r.out, "0: the font was revised and verified\n");
        EXPECT_TRUE(r.err.empty());
        // compareRevised returns an empty string when it finds no difference; comparing with ""
        // makes a failure print what differed.
        EXPECT_EQ(compareRevised(readAll(out), readAll(newerFixture(weight))), "") << weight;
    }
}

TEST(ApplyCommandTest, FailuresGiveTheirCodeAndLeaveNoOutput) {
    TempDir dir;
    const std::string sabunR = wholeTablesFile(dir, "R");
    const std::string existing = dir.write("existing.otf", text("keep me"));
    // Four bytes, so the file ends before the 53-byte header does.
    const std::string notSabun = dir.write("not-sabun.dat", text("SBDF"));
    Bytes older = readAll(olderFixture("R"));
    // Half of the font keeps the directory at its start, while tables listed there now end beyond
    // the file.
    older.resize(older.size() / 2);
    const std::string truncated = dir.write("truncated.otf", older);
    struct Case {
        const char* what;
        std::string installed;
        std::string sabun;
        int32_t code;
        const char* why;  // the reason the line ends with, or "" for none
    };
    // Trouble with the installed font gives code 2, trouble with the sabun file code 7. The
    // truncated font's reason stops before the entry's number, so the test does not depend on
    // which table is found first.
    const Case cases[] = {
        {"installed font missing", dir.file("missing.otf"), sabunR, 2,
         "(installed font: the file cannot be read)"},
        {"installed font truncated", truncated, sabunR, 2,
         "(installed font: a table runs past the end of the file: directory entry "},
        {"sabun file of another weight", olderFixture("B"), sabunR, 2, ""},
        {"sabun file missing", olderFixture("R"), dir.file("missing.dat"), 7,
         "(sabun file: the file cannot be read)"},
        {"sabun file too short", olderFixture("R"), notSabun, 7,
         "(sabun file: it is shorter than the 53-byte header)"},
    };
    for (const Case& c : cases) {
        // The cases share one OUT. That works because a failure leaves none behind: a leftover
        // would make the next case meet an existing OUT, which has its own code, 8.
        const std::string out = dir.file("out.otf");
        const CommandResult r = runCommand({"apply", c.installed, c.sabun, out});
        EXPECT_EQ(r.exitCode, c.code) << c.what;
        // A failure's line goes to stderr.
        EXPECT_EQ(r.out, "") << c.what;
        // rfind with position 0 can match at index 0 alone, so this tests that the line starts
        // with the code.
        EXPECT_EQ(r.err.rfind(std::to_string(c.code) + ": ", 0), 0u) << c.what << ": " << r.err;
        // The first line end must be the last character. For an empty string both sides would be
        // npos, but the prefix check above has failed by then.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
        if (*c.why != 0) {
            EXPECT_NE(r.err.find(c.why), std::string::npos) << c.what << ": " << r.err;
        } else {
            // Without a reason the line must hold no parenthesis at all.
            EXPECT_EQ(r.err.find('('), std::string::npos) << c.what << ": " << r.err;
        }
        EXPECT_FALSE(exists(out)) << c.what;
    }
    // An existing OUT is never replaced.
    const CommandResult r = runCommand({"apply", olderFixture("R"), sabunR, existing});
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_EQ(readAll(existing), text("keep me"));
}

TEST(ApplyCommandTest, UsageErrorsNameTheWordAndShowTheUsage) {
    // The first line says what was wrong, naming the word; the usage follows.
    struct Case {
        std::vector<std::string> args;
        std::string first;
    };
    // Each entry pairs the words after the command with the first line expected on stderr. With
    // "apply a b" two of the three operands are filled, so the line names OUT. In the last entry
    // the quote is escaped as well as the control character, so the word cannot seem to end early
    // inside the quotes around it.
    const std::vector<Case> cases = {
        {{}, "sabun: a verb is needed: apply, make or inspect"},
        {{"frobnicate"}, "sabun: unknown verb 'frobnicate'"},
        {{"--bogus"}, "sabun: unknown option '--bogus'"},
        {{"help", "revise"}, "sabun: unknown verb 'revise'"},
        {{"help", "make", "x"}, "sabun: unexpected argument 'x'"},
        {{"apply"}, "sabun apply: missing INSTALLED"},
        {{"apply", "a", "b"}, "sabun apply: missing OUT"},
        {{"apply", "a", "b", "c", "d"}, "sabun apply: unexpected argument 'd'"},
        {{"apply", "a", "-q", "b", "c"}, "sabun apply: unknown option '-q'"},
        {{"inspect", "X", "--bogus"}, "sabun inspect: unknown option '--bogus'"},
        {{"inspect", "a", "--font"}, "sabun inspect: option '--font' needs a value"},
        {{"inspect", "a", "b"}, "sabun inspect: unexpected argument 'b'"},
        {{"make", "a", "b"}, "sabun make: missing -o OUT"},
        {{"make", "a", "-o", "c"}, "sabun make: missing NEW"},
        {{"make", "a", "b", "-o", "c", "-o", "d"}, "sabun make: option '-o' given twice"},
        {{"make", "a", "b", "-x", "-o", "c"}, "sabun make: unknown option '-x'"},
        // A word a terminal would act on is shown escaped.
        {{"inspect", "a", "--\x1b[2J'"}, "sabun inspect: unknown option '--\\x1B[2J\\x27'"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runCommand(c.args);
        EXPECT_EQ(r.exitCode, 64) << c.first;
        // Compared whole: nothing may stand before the message or after the usage.
        EXPECT_EQ(r.err, c.first + "\n" + SabunCommand::usage());
        EXPECT_TRUE(r.out.empty()) << c.first;
    }
    const CommandResult help = runCommand({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("sabun apply INSTALLED SABUN OUT"), std::string::npos);
}

TEST(ApplyCommandTest, EachVerbShowsItsOwnHelpAndDoesNothingElse) {
    TempDir dir;
    const std::string out = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        std::string verb;
    };
    // Help wins over the rest of the command line: over complete arguments that would otherwise
    // write OUT, and over the unknown option in "make -x --help".
    const std::vector<Case> cases = {
        {{"apply", "--help"}, "apply"},
        {{"apply", olderFixture("R"), "x.dat", out, "-h"}, "apply"},
        {{"make", "--help"}, "make"},
        {{"make", olderFixture("R"), newerFixture("R"), "-o", out, "--help"}, "make"},
        {{"make", "-x", "--help"}, "make"},
        {{"inspect", "-h"}, "inspect"},
        {{"inspect", "--help", "--font", olderFixture("R")}, "inspect"},
        {{"help", "make"}, "make"},
    };
    for (const Case& c : cases) {
        const CommandResult r = runCommand(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.verb;
        EXPECT_TRUE(r.err.empty()) << c.verb;
        EXPECT_EQ(r.out.rfind("usage: sabun " + c.verb + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit code: "), std::string::npos) << r.out;
        for (const char* other : {"apply", "make", "inspect"}) {
            // Both sides are truth values. For the verb itself both must be false, so its name
            // appears; for the two others both must be true, so theirs do not.
            EXPECT_EQ(r.out.find(std::string("sabun ") + other) == std::string::npos,
                      other != c.verb)
                << c.verb << " help names " << other;
        }
        EXPECT_FALSE(exists(out)) << c.verb;
    }
    // Help of a verb that does not exist is a usage error.
    EXPECT_EQ(runCommand({"help", "revise"}).exitCode, 64);
    // An unknown verb is refused even with --help after it, as there is no help to show for it.
    EXPECT_EQ(runCommand({"revise", "--help"}).exitCode, 64);
}

TEST(ApplyCommandTest, TheBuiltCommandExitsWithTheResultCode) {
    TempDir dir;
    const std::string sabun = wholeTablesFile(dir, "M");
    const std::string command = SABUN_COMMAND;
    // The single quotes keep a space in a path from splitting it into two arguments.
    EXPECT_EQ(shell(command + " apply '" + olderFixture("M") + "' '" + sabun + "' '" +
                    dir.file("m.otf") + "' >/dev/null"),
              0);
    EXPECT_TRUE(exists(dir.file("m.otf")));
    EXPECT_EQ(shell(command + " apply '" + olderFixture("M") + "' '" + dir.file("none") + "' '" +
                    dir.file("x.otf") + "' >/dev/null"),
              7);
    EXPECT_EQ(shell(command + " apply 2>/dev/null"), 64);
    // The order of the redirections matters: stderr is first sent to the pipe, then stdout alone
    // is dropped. The other way round both would go to /dev/null and grep would see nothing. The
    // shell returns grep's exit code, 0 when a whole line matches.
    EXPECT_EQ(shell(command + " frobnicate 2>&1 >/dev/null | grep -qx \"sabun: unknown verb "
                              "'frobnicate'\""),
              0);
    EXPECT_EQ(shell(command + " --help >/dev/null"), 0);
    EXPECT_EQ(shell(command + " make --help >/dev/null"), 0);
}
