// The files the sabun command makes: the mode they are created with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/tools/ToolTestSupport.h"

using namespace testbytes;
using namespace tooltest;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST(CommandFilesTest, NewFilesFollowTheUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        TempDir dir;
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
