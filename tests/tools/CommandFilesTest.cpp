// The files the sabun command reads and makes: the cause it names on
// stderr when one cannot be read or written, and the mode of what it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "tests/support/TestFiles.h"
#include "tests/tools/ToolTestSupport.h"

using testbytes::Bytes;
using tooltest::BuiltRun;
using tooltest::CommandResult;
using tooltest::newerFixture;
using tooltest::olderFixture;
using tooltest::runBuilt;
using tooltest::runCommand;
using Dir = testbytes::TempDir;

namespace {

// Runs the command on files it cannot read or write, and checks its exit code, the cause on stderr
// and what is left on disk. Failing cases go as tables to expectCauses, which passes each to
// runBuilt with one BuiltRun that sets the working folder, the user or the volume. madeSabun first
// makes the sabun file and its .sha256 companion that the cases read. A test whose setup the
// machine does not allow, for want of root, a second user or /dev/full, is skipped. The last test
// compares the permission bits from modeOf with the umask in force.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One run that must fail. Only the end of stderr is compared with the message, so a text that
// starts with a colon leaves open what the command prints before it.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // the whole of stderr but its newline ends with it
};

// Each case fails with its exit code, says its cause on stderr in one line,
// prints nothing on stdout and leaves nothing new in `folder`.
void expectCauses(const std::vector<Case>& cases, const std::string& folder,
                  const BuiltRun& how = {}) {
    for (const Case& c : cases) {
        // The names are listed anew for each case, so a file left behind by one case is not
        // counted against the next. Names alone are compared; a change inside an existing file has
        // to be checked by the caller.
        const std::vector<std::string> before = testfiles::listNames(folder);
        const CommandResult r = runBuilt(c.args, how);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        const std::string ending = c.message + "\n";
        // The size test has to come first: with a shorter stderr the subtraction would wrap round
        // to a huge position and compare would throw. The count of newlines then makes sure that
        // the cause is the only line.
        EXPECT_TRUE(r.err.size() >= ending.size() &&
                    r.err.compare(r.err.size() - ending.size(), ending.size(), ending) == 0 &&
                    std::count(r.err.begin(), r.err.end(), '\n') == 1)
            << c.what << ": " << r.err;
        EXPECT_EQ(testfiles::listNames(folder), before) << c.what;
    }
}

// A sabun file of the R fixtures in `dir`, readable by every user.
std::string madeSabun(const Dir& dir, const std::string& name = "R.dat") {
    // The make run writes two files, the sabun file at this path and its digest at the same path
    // with .sha256 added.
    const std::string path = dir.file(name);
    // A failed run is reported with EXPECT because an ASSERT cannot be used in a function that
    // returns a value. The modes are set afterwards, so they hold under whatever umask the tests
    // run.
    EXPECT_EQ(runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", path}).exitCode, 0);
    ::chmod(path.c_str(), 0644);
    ::chmod((path + ".sha256").c_str(), 0644);
    return path;
}

}  // namespace

TEST(CommandFilesTest, MissingExistingAndWrongKindsOfFilesNameTheirCause) {
    Dir dir;
    const std::string sabun = madeSabun(dir);
    // A sabun file whose digest file is a folder.
    const std::string undigested = madeSabun(dir, "D.dat");
    // The digest file has to go first, since mkdir fails on a name that is taken.
    ASSERT_EQ(std::remove((undigested + ".sha256").c_str()), 0);
    ASSERT_EQ(::mkdir((undigested + ".sha256").c_str(), 0755), 0);
    const std::string existing = dir.write("existing.otf", testbytes::text("keep me"));
    const std::string folder = dir.file("folder");
    const std::string pipe = dir.file("pipe");
    const std::string missing = dir.file("missing.otf");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait on it without
    // end, so the two pipe cases also show that the command refuses it instead of hanging.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string out = dir.file("out.otf");
    const std::string older = olderFixture("R");
    const std::string newer = newerFixture("R");
    // The folder "none" is not created, so it is the parent that is missing here, not just the
    // file.
    const std::string nowhere = dir.file("none/out.otf");
    const std::string noFolder = ": No such file or directory";
    // The exit codes differ by command and by file: apply gives 8 for OUT, 2 for INSTALLED or the
    // digest file and 7 for SABUN, while make and inspect give 1. When OUT's folder is missing,
    // make names none/.s.dat.check, because that file is written before OUT itself.
    const std::vector<Case> cases = {
        {"apply: OUT exists", {"apply", older, sabun, existing}, 8,
         ": cannot write " + existing + ": File exists"},
        {"apply: OUT is a folder", {"apply", older, sabun, folder}, 8,
         ": cannot write " + folder + ": Is a directory"},
        {"apply: OUT's folder is missing", {"apply", older, sabun, nowhere}, 8,
         ": cannot write " + nowhere + noFolder},
        {"apply: INSTALLED is missing", {"apply", missing, sabun, out}, 2,
         ": cannot read " + missing + noFolder},
        {"apply: INSTALLED is a folder", {"apply", folder, sabun, out}, 2,
         ": cannot read " + folder + ": Is a directory"},
        {"apply: SABUN is a pipe", {"apply", older, pipe, out}, 7,
         ": cannot read " + pipe + ": not a regular file"},
        {"apply: SABUN's digest file is a folder", {"apply", older, undigested, out}, 2,
         ": cannot read " + undigested + ".sha256: Is a directory"},
        {"make: OUT exists", {"make", older, newer, "-o", existing}, 1,
         "cannot write " + existing + ": File exists (sabun make never replaces a file)"},
        {"make: OUT is a folder", {"make", older, newer, "-o", folder}, 1,
         "cannot write " + folder + ": Is a directory (sabun make never replaces a file)"},
        {"make: OLD is missing", {"make", missing, newer, "-o", out}, 1,
         "sabun make: cannot read " + missing + noFolder},
        {"make: NEW is a pipe", {"make", older, pipe, "-o", out}, 1,
         "sabun make: cannot read " + pipe + ": not a regular file"},
        {"make: OUT's folder is missing", {"make", older, newer, "-o", dir.file("none/s.dat")}, 1,
         "cannot write " + dir.file("none/.s.dat.check") + noFolder +
             " (the file that is checked before " + dir.file("none/s.dat") + " is written)"},
        {"inspect: FILE is missing", {"inspect", missing}, 1,
         "sabun inspect: cannot read " + missing + noFolder},
        {"inspect: FILE is a folder", {"inspect", folder}, 1,
         "sabun inspect: cannot read " + folder + ": Is a directory"},
    };
    expectCauses(cases, dir.path());
    // The comparison of names would not notice an existing OUT that was overwritten, so its bytes
    // are read back after all the cases.
    EXPECT_EQ(testbytes::readAll(existing), testbytes::text("keep me"));
}

TEST(CommandFilesTest, AFolderTheUserMayNotWriteIsPermissionDenied) {
    Dir dir;
    madeSabun(dir);
    // The fixtures are copied into the folder the command runs in, and made readable to all, so
    // that only the write to the locked folder can fail.
    for (const auto& [name, fixture] : {std::pair{"old.otf", olderFixture("R")},
                                        std::pair{"new.otf", newerFixture("R")}}) {
        dir.write(name, testbytes::readAll(fixture));
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0644), 0);
    }
    // Mode 0555 denies writing to the owner as well, which is enough when the tests do not run as
    // root. A umask can only take further bits away.
    ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0555), 0);
    // Run in `dir`, with paths relative to it: whatever the folders above it
    // allow, the second user reaches the inputs.
    BuiltRun how;
    how.workingFolder = dir.path();
    if (::geteuid() == 0) {
        // Root writes anywhere: the command runs as a second user, who may
        // read the inputs but not write the root-owned folder.
        const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
        if (!user) {
            GTEST_SKIP() << "no second user to run the command as";
        }
        // The second user must be able to enter the folder and read in it; writing stays with the
        // owner.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        how.bAsUser = true;
        how.uid = user->uid;
        how.gid = user->gid;
    }
    // The locked folder is the one listed before and after, so neither OUT nor the check file may
    // appear in it. The paths in the messages are relative, just as they were given.
    expectCauses({{"apply", {"apply", "old.otf", "R.dat", "locked/out.otf"}, 8,
                   ": cannot write locked/out.otf: Permission denied"},
                  {"make",
                   {"make", "old.otf", "new.otf", "-o", "locked/s.dat"},
                   1,
                   "cannot write locked/.s.dat.check: Permission denied (the file that is "
                   "checked before locked/s.dat is written)"}},
                 dir.file("locked"), how);
}

TEST(CommandFilesTest, AFullAndAReadOnlyVolumeNameTheirCause) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    Dir dir;
    const std::string sabun = madeSabun(dir);
    // Only the outputs lie on the volume. The sabun file and the fixtures are outside it, so
    // reading them does not depend on its state.
    const std::string volume = dir.file("volume");
    ASSERT_EQ(::mkdir(volume.c_str(), 0755), 0);
    const std::string out = volume + "/out.otf";
    const std::string made = volume + "/s.dat";
    const std::string check = volume + "/.s.dat.check";
    BuiltRun how;
    how.volume = volume;
    // The first round expects the volume to be full, the second to be read-only. In both, make
    // fails at its check file and names that, not OUT.
    for (const bool bReadOnly : {false, true}) {
        how.bReadOnly = bReadOnly;
        const std::string cause =
            bReadOnly ? ": Read-only file system" : ": No space left on device";
        expectCauses(
            {{"apply", {"apply", olderFixture("R"), sabun, out}, 8,
              ": cannot write " + out + cause},
             {"make",
              {"make", olderFixture("R"), newerFixture("R"), "-o", made},
              1,
              "cannot write " + check + cause + " (the file that is checked before " + made +
                  " is written)"}},
            dir.path(), how);
    }
}

TEST(CommandFilesTest, AnOutputThatCannotBeWrittenIsAFailure) {
    // Each write to /dev/full fails with "No space left on device", which gives a failing standard
    // output without a mount.
    if (!testfiles::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to write the output to";
    }
    Dir dir;
    const std::string sabun = madeSabun(dir);
    BuiltRun full;
    full.stdoutPath = "/dev/full";
    const std::string cause = "sabun: cannot write the standard output: No space left on device\n";
    // inspect's result is its report; apply's and make's the file they wrote.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"inspect", sabun}, 1},
        {{"--help"}, 1},
        {{"apply", olderFixture("R"), sabun, dir.file("R.otf")}, 0},
        {{"make", olderFixture("R"), newerFixture("R"), "-o", dir.file("S.dat")}, 0},
    };
    for (const auto& c : cases) {
        const CommandResult r = runBuilt(c.args, full);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
        // Here the whole of stderr is compared, not just its end.
        EXPECT_EQ(r.err, cause) << c.args[0];
    }
    // Exit code 0 is right only if the files were really made, so they are looked for.
    EXPECT_TRUE(testbytes::exists(dir.file("R.otf")));
    EXPECT_TRUE(testbytes::exists(dir.file("S.dat")));
}

TEST(CommandFilesTest, NewFilesFollowTheUmask) {
    // The expected modes are 0666 without the mask's bits: 022 gives 0644, 077 gives 0600 and 002
    // gives 0664.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        // A new folder for each mask, because make refuses to replace the files of the round
        // before.
        Dir dir;
        // The umask belongs to the whole process. It is put back before the first ASSERT, which
        // would otherwise leave the test early with the mask still set for later tests.
        const mode_t before = ::umask(mask);
        const CommandResult made =
            runCommand({"make", olderFixture("R"), newerFixture("R"), "-o", dir.file("R.dat")});
        const CommandResult applied =
            runCommand({"apply", olderFixture("R"), dir.file("R.dat"), dir.file("R.otf")});
        ::umask(before);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_EQ(applied.exitCode, 0) << applied.err;
        for (const char* name : {"R.dat", "R.dat.sha256", "R.otf"}) {
            EXPECT_EQ(modeOf(dir.file(name)), 0666 & ~mask) << name << " under umask 0" << std::oct
                                                           << mask;
        }
    }
}
