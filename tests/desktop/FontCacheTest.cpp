// fontconfig's folder caches after a run: the folders a run changed get a
// current cache that holds the new revision; folders the configuration does
// not reach are left alone.
#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FontCache.h"
#include "platform/UserChild.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"
#include "tools/sabun/SabunWriter.h"

namespace {

TEST(FontCacheTest, RescansTheListedFoldersAFontLiesInOrLinksTo) {
    TempDir dir;
    const std::string fonts = dir / "fonts";
    const std::string other = dir / "other";
    const std::string outside = dir / "outside";
    for (const std::string& folder : {fonts + "/sub", other, outside, dir / "fontsX"}) {
        testfiles::makeFolders(folder);
    }
    // A linked font in the listed folder whose file lies in another listed
    // folder, one whose file lies outside every listed folder, and a listed
    // folder that is itself a link.
    testfiles::writeText(other + "/target.otf", "x");
    testfiles::writeText(outside + "/target.otf", "x");
    testfiles::makeSymlink(other + "/target.otf", fonts + "/to-other.otf");
    testfiles::makeSymlink(outside + "/target.otf", fonts + "/to-outside.otf");
    testfiles::makeSymlink(other, dir / "other-link");

    const std::vector<std::string> listed = {fonts + "/", dir / "other-link"};
    struct Case {
        const char* what;
        std::vector<std::string> fonts;
        size_t count;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"in a listed folder", {fonts + "/a.otf"}, 1, {fonts}},
        {"below one", {fonts + "/sub/a.otf"}, 1, {fonts + "/sub"}},
        {"two in one folder", {fonts + "/a.otf", fonts + "/b.otf"}, 2, {fonts}},
        {"only those revised", {fonts + "/sub/a.otf", fonts + "/b.otf"}, 1, {fonts + "/sub"}},
        {"none revised", {fonts + "/a.otf"}, 0, {}},
        {"a name that only begins like a listed folder", {dir / "fontsX/a.otf"}, 1, {}},
        {"outside", {outside + "/a.otf"}, 1, {}},
        {"not a plain absolute path", {fonts + "/../outside/a.otf", "fonts/a.otf"}, 2, {}},
        {"linked into a listed folder",
         {fonts + "/to-other.otf"},
         1,
         {fonts, dir / "other-link"}},
        {"linked out of the listed folders", {fonts + "/to-outside.otf"}, 1, {fonts}},
        {"by the real path of a listed link", {other + "/target.otf"}, 1, {dir / "other-link"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontCache::foldersToRescan(c.fonts, c.count, listed), c.expected) << c.what;
    }
}

// A configuration of the test's own: three font folders, one cache folder.
class FontCacheRun : public ::testing::Test {
  protected:
    void SetUp() override {
        m_stem = "K-FNT-FontCacheTest" + std::to_string(::getpid());
        testfiles::makeFolders(m_dir / "app/host");
        std::string folders;
        for (const char* folder : {"fonts", "system", "links"}) {
            testfiles::makeFolders(m_dir / folder);
            folders += "<dir>" + (m_dir / folder) + "</dir>";
        }
        testfiles::makeFolders(m_dir / "outside");
        testfiles::makeFolders(m_dir / "cache");
        testfiles::makeFolders(m_dir / "tmp");
        testfiles::writeText(m_dir / "fonts.conf",
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig>" + folders + "<cachedir>" + (m_dir / "cache") +
                                 "</cachedir></fontconfig>\n");
        m_config = FcConfigCreate();
        ASSERT_TRUE(FcConfigParseAndLoad(m_config, name(m_dir / "fonts.conf"), FcTrue));
    }
    void TearDown() override { FcConfigDestroy(m_config); }

    std::string fontFolder() const { return m_dir / "fonts"; }
    static const FcChar8* name(const std::string& path) {
        return reinterpret_cast<const FcChar8*>(path.c_str());
    }

    void makeCache(const std::string& folder) const {
        FcCache* made = FcDirCacheRead(name(folder), FcTrue, m_config);
        ASSERT_NE(made, nullptr);
        FcDirCacheUnload(made);
    }

    // The fixture `fixture` put in place of `path` the way a run replaces a
    // font: renamed over it, so that its folder changes.
    void replaceWith(const std::string& fixture, const std::string& path) const {
        testfiles::copyFixture(fixture, path + ".new");
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    }

    // The revision fontconfig holds for the folder's one font; -1 when the
    // folder has no current cache.
    int cachedRevision(const std::string& folder) const {
        FcCache* cache = FcDirCacheLoad(name(folder), m_config, nullptr);
        if (cache == nullptr) {
            return -1;
        }
        FcFontSet* set = FcCacheCopySet(cache);
        int revision = -2;
        if (set != nullptr && set->nfont == 1) {
            FcPatternGetInteger(set->fonts[0], FC_FONTVERSION, 0, &revision);
        }
        FcFontSetDestroy(set);
        FcDirCacheUnload(cache);
        return revision;
    }

    static int revisionOf(const std::string& path) {
        int count = 0;
        FcPattern* pattern = FcFreeTypeQuery(name(path), 0, nullptr, &count);
        int revision = -1;
        if (pattern != nullptr) {
            FcPatternGetInteger(pattern, FC_FONTVERSION, 0, &revision);
            FcPatternDestroy(pattern);
        }
        return revision;
    }

    // tokiwaza-revise --yes, copied beside a host folder of its own, under
    // the test's configuration; its exit status, -1 when it did not finish.
    int reviseAll() const {
        const std::string program = m_dir / "app/tokiwaza-revise";
        testfiles::writeBytes(program, testfiles::readBytes(TOKIWAZA_REVISE_PROGRAM));
        EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
        const std::string log = m_dir / "revise.log";
        const std::string conf = m_dir / "fonts.conf";
        const std::string tmp = m_dir / "tmp";
        const int status = testfiles::inChildWithin(60, [&] {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
                return 126;
            }
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (in < 0 || ::dup2(in, 0) < 0) {
                return 126;
            }
            ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "--yes", static_cast<char*>(nullptr));
            return 127;
        });
        std::ifstream text(log);
        std::string line;
        m_output.clear();
        while (std::getline(text, line)) {
            std::cerr << "tokiwaza-revise: " << line << "\n";
            m_output += line + "\n";
        }
        return status;
    }

    TempDir m_dir{TempDir::Place::SearchedVolume};  // tokiwaza-revise's search finds its fonts
    std::string m_stem;
    mutable std::string m_output;  // what the last reviseAll() wrote
    FcConfig* m_config = nullptr;
};

TEST_F(FontCacheRun, TheChangedFolderHasACurrentCacheOfTheNewRevision) {
    const std::string older = testfiles::fixturePath("TokiwazaPro-R-1.000.otf");
    const std::string newer = testfiles::fixturePath("TokiwazaPro-R-1.100.otf");
    std::string error;
    ASSERT_TRUE(SabunWriter::writeWholeTables(older, newer, m_dir / ("app/host/" + m_stem + "-R.dat"),
                                              error))
        << error;
    testfiles::copyFixture("TokiwazaPro-R-1.000.otf", fontFolder() + "/" + m_stem + "-R.otf");
    makeCache(fontFolder());
    ASSERT_EQ(cachedRevision(fontFolder()), revisionOf(older));
    ASSERT_NE(revisionOf(older), revisionOf(newer));

    ASSERT_EQ(reviseAll(), 0);
    EXPECT_EQ(cachedRevision(fontFolder()), revisionOf(newer));
}

// Root's command over a user's font folder where she planted a FIFO, or a
// link to a font only root may read: the font is revised and the command
// ends at once; her folder's refresh, run as her, leaves the FIFO's folder
// alone with a warning that names it, and reads nothing of root's.
TEST_F(FontCacheRun, TheCommandOverAUsersPlantedFolderEndsAndGivesNothingAway) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    if (!testfiles::asUser(*user, [&] { return ::access(m_dir.path().c_str(), X_OK) == 0; })) {
        GTEST_SKIP() << "the second user cannot enter the test's folder " << m_dir.path();
    }
    std::string error;
    ASSERT_TRUE(SabunWriter::writeWholeTables(testfiles::fixturePath("TokiwazaPro-R-1.000.otf"),
                                              testfiles::fixturePath("TokiwazaPro-R-1.100.otf"),
                                              m_dir / ("app/host/" + m_stem + "-R.dat"), error))
        << error;
    testfiles::copyFixture("TokiwazaPro-B-1.000.otf", m_dir / "rootonly/Secret.otf");
    ASSERT_EQ(::chmod((m_dir / "rootonly/Secret.otf").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((m_dir / "rootonly").c_str(), 0700), 0);
    ASSERT_EQ(::chown(fontFolder().c_str(), user->uid, user->gid), 0);
    const std::string font = fontFolder() + "/" + m_stem + "-R.otf";
    struct Case {
        const char* what;
        const char* planted;  // its name in her folder
        bool bFifo;
    };
    for (const Case& c : {Case{"a FIFO", "Pipe.otf", true},
                          Case{"a link to a root-only font", "Secret.otf", false}}) {
        testfiles::copyFixture("TokiwazaPro-R-1.000.otf", font);
        ASSERT_EQ(::chown(font.c_str(), user->uid, user->gid), 0);
        const std::string planted = fontFolder() + "/" + c.planted;
        if (c.bFifo) {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
        } else {
            testfiles::makeSymlink(m_dir / "rootonly/Secret.otf", planted);
        }
        const Watchdog watchdog(90, std::string("the command over ") + c.what);
        EXPECT_EQ(reviseAll(), 0) << c.what;
        EXPECT_EQ(revisionOf(font), revisionOf(testfiles::fixturePath("TokiwazaPro-R-1.100.otf")))
            << c.what;
        // Her refresh may not write the one cache folder, root's: told too.
        const std::string warning = "Warning: the font cache of the folder " + fontFolder() +
                                    " was not brought up to date: " +
                                    (c.bFifo ? "the folder holds" : "the cache could not be written");
        EXPECT_NE(m_output.find(warning), std::string::npos) << c.what << "\n" << m_output;
        for (const std::string& name : testfiles::listNames(m_dir / "cache")) {
            const std::vector<uint8_t> bytes = testfiles::readBytes(m_dir / ("cache/" + name));
            const std::string secret = "Secret";
            EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()),
                      bytes.end())
                << c.what << ": " << name;
        }
        ::unlink(planted.c_str());
    }
}

// The wizard's side of a run through the privileged helper.
TEST_F(FontCacheRun, AfterTheHelperTheUserRescansOnlyWhatTheHelperLeftStale) {
    const std::string older = "TokiwazaPro-R-1.000.otf";
    const std::string newer = "TokiwazaPro-R-1.100.otf";
    // "system" stands for a folder the helper's configuration reaches: it
    // writes that cache itself. "fonts" is the user's own, which it does not
    // reach. "links" holds a link to a font outside every listed folder: the
    // folder does not change, so its cache still looks current.
    const std::string system = m_dir / "system/a.otf";
    const std::string own = m_dir / "fonts/b.otf";
    const std::string linked = m_dir / "links/c.otf";
    const std::string target = m_dir / "outside/c.otf";
    for (const std::string& path : {system, own, target}) {
        testfiles::copyFixture(older, path);
    }
    testfiles::makeSymlink(target, linked);
    for (const char* folder : {"system", "fonts", "links"}) {
        makeCache(m_dir / folder);
        ASSERT_EQ(cachedRevision(m_dir / folder), revisionOf(testfiles::fixturePath(older)));
    }
    // The file system's clock is coarse: the caches above are stamped
    // clearly before the run.
    ::usleep(50 * 1000);

    const struct timespec runStart = FontCache::now();
    for (const std::string& path : {system, own, target}) {
        replaceWith(newer, path);
    }
    makeCache(m_dir / "system");
    ASSERT_EQ(::setenv("FONTCONFIG_FILE", (m_dir / "fonts.conf").c_str(), 1), 0);
    const FontCache::Outcome outcome = FontCache::refreshAfterHelper({system, own, linked}, runStart);
    ::unsetenv("FONTCONFIG_FILE");
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(outcome.rescanned, 2u);  // the user's own folder and the link's, not the helper's
    for (const char* folder : {"system", "fonts", "links"}) {
        EXPECT_EQ(cachedRevision(m_dir / folder), revisionOf(testfiles::fixturePath(newer)))
            << folder;
    }
}

// --- Each folder with the rights of its owner ----------------------------------

// No child of the test is left: every refresh waited for its own.
bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A user's folder and root's, both listed, and two cache folders: root's
// (which only root may write, as the system cache) first, the user's own
// next, where her refresh writes.
class FontCacheOwners : public ::testing::Test {
  protected:
    void SetUp() override {
        m_user = testfiles::secondUser("tkw-replace");
        if (!m_user) {
            GTEST_SKIP() << "needs root and a second user";
        }
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        if (!testfiles::asUser(*m_user, [&] { return ::access(m_dir.path().c_str(), X_OK) == 0; })) {
            GTEST_SKIP() << "the second user cannot enter the temporary folder " << m_dir.path();
        }
        for (const char* folder : {"hers", "roots", "cache", "usercache", "elsewhere"}) {
            testfiles::makeFolders(m_dir / folder);
            ASSERT_EQ(::chmod((m_dir / folder).c_str(), 0755), 0);
        }
        for (const char* folder : {"hers", "usercache"}) {
            ASSERT_EQ(::chown((m_dir / folder).c_str(), m_user->uid, m_user->gid), 0);
        }
        // A font only root may read, in a folder only root may enter.
        testfiles::copyFixture("TokiwazaPro-B-1.000.otf", m_dir / "rootonly/Secret.otf");
        ASSERT_EQ(::chmod((m_dir / "rootonly/Secret.otf").c_str(), 0600), 0);
        ASSERT_EQ(::chmod((m_dir / "rootonly").c_str(), 0700), 0);

        m_herFont = m_dir / "hers/Hers.otf";
        m_rootFont = m_dir / "roots/Roots.otf";
        testfiles::copyFixture("TokiwazaPro-R-1.000.otf", m_herFont);
        testfiles::copyFixture("TokiwazaPro-M-1.000.otf", m_rootFont);
        ASSERT_EQ(::chown(m_herFont.c_str(), m_user->uid, m_user->gid), 0);
        writeConfiguration("");
    }
    void TearDown() override { ::unsetenv("FONTCONFIG_FILE"); }

    // The configuration, with `more` inside it; in use from here on.
    void writeConfiguration(const std::string& more) {
        const std::string conf = m_dir / "fonts.conf";
        testfiles::writeText(conf,
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig><dir>" + (m_dir / "hers") + "</dir><dir>" +
                                 (m_dir / "roots") + "</dir><cachedir>" + (m_dir / "cache") +
                                 "</cachedir><cachedir>" + (m_dir / "usercache") + "</cachedir>" +
                                 more + "</fontconfig>\n");
        ASSERT_EQ(::chmod(conf.c_str(), 0644), 0);
        ASSERT_EQ(::setenv("FONTCONFIG_FILE", conf.c_str(), 1), 0);
    }

    // Whether any cache file holds `text`.
    bool anyCacheHolds(const std::string& text) const {
        for (const char* folder : {"cache", "usercache"}) {
            for (const std::string& name : testfiles::listNames(m_dir / folder)) {
                const std::vector<uint8_t> bytes =
                    testfiles::readBytes(m_dir / (std::string(folder) + "/" + name));
                if (std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) !=
                    bytes.end()) {
                    return true;
                }
            }
        }
        return false;
    }
    std::vector<std::string> cacheFiles(const char* folder) const {
        std::vector<std::string> names = testfiles::listNames(m_dir / folder);
        names.erase(std::remove(names.begin(), names.end(), "CACHEDIR.TAG"), names.end());
        return names;
    }
    void clearCaches() {
        for (const char* folder : {"cache", "usercache"}) {
            for (const std::string& name : testfiles::listNames(m_dir / folder)) {
                ::unlink((m_dir / (std::string(folder) + "/" + name)).c_str());
            }
        }
    }

    TempDir m_dir;
    std::optional<testfiles::User> m_user;
    std::string m_herFont;
    std::string m_rootFont;
};

// Her folder is refreshed as her, into her cache; root's as root, into the
// system's. What she planted in her folder never reaches root: a FIFO (or
// a link to one) leaves her folder alone, and a link to a file only root may
// read is read with her rights, which do not reach it.
TEST_F(FontCacheOwners, EachFolderIsRefreshedWithItsOwnersRights) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::optional<FontCache::Problem> problem;  // for her folder
    };
    const Case cases[] = {
        {"nothing planted", [] {}, std::nullopt},
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo((m_dir / "hers/Pipe.otf").c_str(), 0644), 0); },
         FontCache::Problem::SpecialFile},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((m_dir / "elsewhere/pipe").c_str(), 0644), 0);
             testfiles::makeSymlink(m_dir / "elsewhere/pipe", m_dir / "hers/Pipe.otf");
         },
         FontCache::Problem::SpecialFile},
        {"a link to a root-only font",
         [&] { testfiles::makeSymlink(m_dir / "rootonly/Secret.otf", m_dir / "hers/Secret.otf"); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        clearCaches();
        ::unlink((m_dir / "hers/Pipe.otf").c_str());
        ::unlink((m_dir / "hers/Secret.otf").c_str());
        ::unlink((m_dir / "elsewhere/pipe").c_str());
        c.plant();
        const Watchdog watchdog(20, std::string("the refresh over ") + c.what);
        const FontCache::Outcome outcome = FontCache::refresh({m_herFont, m_rootFont}, 10);
        EXPECT_TRUE(noChildLeft()) << c.what;
        std::vector<FontCache::Warning> expected;
        if (c.problem) {
            expected.push_back(FontCache::Warning{m_dir / "hers", *c.problem});
        }
        EXPECT_EQ(outcome.warnings, expected) << c.what;
        EXPECT_EQ(outcome.rescanned, c.problem ? 1u : 2u) << c.what;
        // Root's folder in the system cache, hers in her own.
        EXPECT_TRUE(anyCacheHolds("Roots.otf")) << c.what;
        EXPECT_EQ(cacheFiles("cache").size(), 1u) << c.what;
        EXPECT_EQ(cacheFiles("usercache").size(), c.problem ? 0u : 1u) << c.what;
        EXPECT_EQ(anyCacheHolds("Hers.otf"), !c.problem) << c.what;
        EXPECT_FALSE(anyCacheHolds("Secret")) << c.what;
    }
    ::unlink((m_dir / "hers/Secret.otf").c_str());
}

// She swaps her folder for a link to the root-only folder, and back, again
// and again while root refreshes: whatever the refresh meets, it meets it
// with her rights.
TEST_F(FontCacheOwners, AFolderSwappedForALinkWhileTheRefreshRunsGivesNothingAway) {
    testfiles::makeSymlink(m_dir / "rootonly/Secret.otf", m_dir / "hers/Secret.otf");
    ASSERT_EQ(::lchown((m_dir / "hers/Secret.otf").c_str(), m_user->uid, m_user->gid), 0);
    // She may rename in the test's folder for the swap, as in her home.
    ASSERT_EQ(::chown(m_dir.path().c_str(), m_user->uid, m_user->gid), 0);
    const std::string hers = m_dir / "hers";
    const std::string aside = m_dir / "hers-aside";
    const std::string link = m_dir / "hers-link";
    ASSERT_EQ(::symlink((m_dir / "rootonly").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), m_user->uid, m_user->gid), 0);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        ::close(stop[1]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(m_user->gid, m_user->gid, m_user->gid) != 0 ||
            ::setresuid(m_user->uid, m_user->uid, m_user->uid) != 0) {
            ::_exit(2);
        }
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte = 0;
        // Until the test says stop (or ends): the folder and the link trade
        // places, and the folder is back in place at the end.
        for (int round = 0; round < 200000 && ::read(stop[0], &byte, 1) < 0 && errno == EAGAIN;
             ++round) {
            ::rename(hers.c_str(), aside.c_str());
            ::rename(link.c_str(), hers.c_str());
            ::usleep(200);
            ::rename(hers.c_str(), link.c_str());
            ::rename(aside.c_str(), hers.c_str());
        }
        ::_exit(0);
    }
    ::close(stop[0]);
    {
        const Watchdog watchdog(60, "the refreshes while the folder is swapped");
        for (int i = 0; i < 20; ++i) {
            (void)FontCache::refresh({m_herFont, m_rootFont}, 10);
        }
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::chown(m_dir.path().c_str(), 0, 0), 0);
    EXPECT_TRUE(noChildLeft());
    EXPECT_FALSE(anyCacheHolds("Secret"));
    EXPECT_TRUE(anyCacheHolds("Roots.otf"));
    ::unlink((m_dir / "hers/Secret.otf").c_str());
    ::unlink(link.c_str());
}

// A refresh that blocks (here on a configuration file that is a FIFO) is
// killed when its bound runs out: each folder it had is named, the call
// returns, and no process is left.
TEST_F(FontCacheOwners, ARefreshThatBlocksIsKilledAtItsBound) {
    const std::string planted = m_dir / "hers/planted.conf";
    ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
    writeConfiguration("<include ignore_missing=\"yes\">" + planted + "</include>");
    const Watchdog watchdog(20, "a refresh blocked on a FIFO");
    const auto start = std::chrono::steady_clock::now();
    const FontCache::Outcome outcome = FontCache::refresh({m_herFont, m_rootFont}, 1.0);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 6.0);
    EXPECT_TRUE(noChildLeft());
    std::vector<FontCache::Warning> warnings = outcome.warnings;
    std::sort(warnings.begin(), warnings.end(),
              [](const auto& a, const auto& b) { return a.folder < b.folder; });
    EXPECT_EQ(warnings, (std::vector<FontCache::Warning>{
                            {m_dir / "hers", FontCache::Problem::TimedOut},
                            {m_dir / "roots", FontCache::Problem::TimedOut}}));
    EXPECT_EQ(outcome.rescanned, 0u);
}

// The child as a user is the user: her uid, her groups, her home; not
// root's descriptors; and it cannot be read through ptrace or /proc.
TEST_F(FontCacheOwners, AUsersChildHasHerRightsAndNothingOfRoots) {
    const std::optional<UserChild::Account> account = UserChild::account(m_user->uid);
    ASSERT_TRUE(account);
    // Above the descriptors the child makes its own.
    const int opened = ::open(m_rootFont.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    const int rootsOwn = ::fcntl(opened, F_DUPFD_CLOEXEC, 20);
    ::close(opened);
    ASSERT_GE(rootsOwn, 20);
    ::unsetenv("FONTCONFIG_FILE");
    ::setenv("XDG_CONFIG_HOME", "/root/.config", 1);
    const UserChild::Result result = UserChild::run(&*account, 10, [&](int answer) {
        const std::string home = ::getenv("HOME") != nullptr ? ::getenv("HOME") : "";
        const bool bRights = ::getuid() == m_user->uid && ::geteuid() == m_user->uid &&
                             ::getgid() == m_user->gid && ::getegid() == m_user->gid;
        const bool bHome = home == account->home && ::getenv("XDG_CONFIG_HOME") == nullptr;
        const bool bClosed = ::fcntl(rootsOwn, F_GETFD) < 0;
        const bool bHidden = ::prctl(PR_GET_DUMPABLE) == 0;
        const bool bRootOnly = ::open((m_dir / "rootonly/Secret.otf").c_str(), O_RDONLY) < 0;
        const char answerByte = static_cast<char>('0' + bRights + 2 * bHome + 4 * bClosed +
                                                  8 * bHidden + 16 * bRootOnly);
        return ::write(answer, &answerByte, 1) == 1 ? 0 : 1;
    });
    ::unsetenv("XDG_CONFIG_HOME");
    ::close(rootsOwn);
    EXPECT_EQ(result.end, UserChild::End::Exited);
    ASSERT_EQ(result.output.size(), 1u);
    EXPECT_EQ(result.output[0], '0' + 31);
    EXPECT_TRUE(noChildLeft());
}

}  // namespace
