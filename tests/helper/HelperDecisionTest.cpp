// When the wizard needs the privileged helper: a font of the run that this
// process may not replace, judged as the update job judges it, here for a
// real second user of the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "discovery/HelperClient.h"
#include "tests/support/TestFiles.h"

namespace {

TEST(HelperDecision, NeededExactlyWhenTheUserMayNotReplaceAFont) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-helper");
    if (!user) {
        GTEST_SKIP() << "needs root to make a second user";
    }
    // Where the search enters, so that root's job follows the link.
    TempDir dir{TempDir::Place::SearchedVolume};
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string system = dir / "system/K-FNT-Sample.otf";   // root's folder
    const std::string own = dir / "own/K-FNT-Sample.otf";         // the user's folder
    const std::string shared = dir / "shared/K-FNT-Sample.otf";   // sticky, root's file
    const std::string link = dir / "own/K-FNT-Link.otf";          // leads to root's font
    for (const std::string& font : {system, own, shared}) {
        testfiles::copyFixture("TokiwazaPro-R-1.000.otf", font);
        ::chmod(font.c_str(), 0644);
    }
    testfiles::makeSymlink(system, link);
    ASSERT_EQ(::chmod((dir / "system").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chown((dir / "own").c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::chown(own.c_str(), user->uid, user->gid), 0);

    struct Case {
        std::vector<std::string> fonts;
        bool bNeeded;
    };
    const Case cases[] = {
        {{own}, false},
        {{system}, true},
        {{own, system}, true},
        {{shared}, true},
        // The job revises a linked font where the link leads.
        {{link}, true},
        // A font the job cannot even open in this process.
        {{dir / "own/K-FNT-Missing.otf"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fonts.back());
        EXPECT_TRUE(testfiles::asUser(
            *user, [&c] { return HelperClient::isNeededFor(c.fonts) == c.bNeeded; }));
    }
    // Root may replace all of them.
    EXPECT_FALSE(HelperClient::isNeededFor({system, own, shared, link}));
}

}  // namespace
