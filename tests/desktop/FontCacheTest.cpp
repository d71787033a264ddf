// fontconfig's folder caches after a run: the folders a run changed get a
// current cache that holds the new revision; folders the configuration does
// not reach are left alone.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/FontCache.h"
#include "tests/support/TestFiles.h"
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
        while (std::getline(text, line)) {
            std::cerr << "tokiwaza-revise: " << line << "\n";
        }
        return status;
    }

    TempDir m_dir{TempDir::Place::SearchedVolume};  // tokiwaza-revise's search finds its fonts
    std::string m_stem;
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

}  // namespace
