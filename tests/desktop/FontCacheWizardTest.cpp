// fontconfig's folder caches after the wizard's runs, as an application
// meets them: after a run in the wizard's own process and after a run
// through the privileged helper, the folder whose fonts were revised has a
// current cache that holds the new revision.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <QPushButton>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "discovery/FontCheckCtrl.h"
#include "tests/desktop/FontConfigProbe.h"
#include "tests/gui/WizardEnvironment.h"
#include "tools/sabun/SabunWriter.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> gRunCount{0};

// FONTCONFIG_FILE for the lifetime of the object: the wizard, and the
// helper it starts, read the test's configuration.
class ScopedFontConfig {
  public:
    explicit ScopedFontConfig(const std::string& file) {
        ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
    }
    ~ScopedFontConfig() { ::unsetenv("FONTCONFIG_FILE"); }
    ScopedFontConfig(const ScopedFontConfig&) = delete;
    ScopedFontConfig& operator=(const ScopedFontConfig&) = delete;
};

// A wizard over the fixture fonts of a stem of the test's own in one font
// folder that the test's configuration lists, with a copy of the helper
// beside the wizard's program (the helper's own search walks the real
// volumes; with that stem its catalogue matches only these fonts).
class CacheWizard {
  public:
    CacheWizard()
        : m_stem("K-FNT-CacheTest" + std::to_string(::getpid()) + "w" +
                 std::to_string(gRunCount.fetch_add(1))),
          m_folder(environment.volume(1) + "/Fonts") {
        fs::copy_file(TOKIWAZA_REVISE_PATH, helperPath());
        fs::permissions(helperPath(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        testfiles::makeFolders(m_folder);
        testfiles::makeFolders(environment.root() + "/cache");
        for (char style : {'R', 'M', 'B'}) {
            std::string error;
            if (!SabunWriter::writeWholeTables(
                    testfiles::fixturePath(WizardEnvironment::fixtureName(style, false)),
                    testfiles::fixturePath(WizardEnvironment::fixtureName(style, true)),
                    environment.hostFolder() + "/" + m_stem + "-" + style + ".dat", error)) {
                throw std::runtime_error(error);
            }
            fonts.push_back(m_folder + "/" + m_stem + "-" + style + ".otf");
            testfiles::copyFixture(WizardEnvironment::fixtureName(style, false), fonts.back());
        }
        probe = std::make_unique<FontConfigProbe>(environment.root() + "/fonts.conf",
                                                  std::vector<std::string>{m_folder},
                                                  environment.root() + "/cache");
    }

    std::string helperPath() const { return environment.root() + "/app/tokiwaza-revise"; }
    const std::string& folder() const { return m_folder; }
    // The wizard's process may not replace the font M: the whole run then
    // goes through the helper.
    void sendThroughTheHelper() {
        environment.platform().fail(PlatformOp::IsDeletableFileIn, m_stem + "-M.otf", EACCES);
    }

    // The revision the folder's cache holds for each font.
    std::vector<int> cachedRevisions() const {
        std::vector<int> out;
        for (const std::string& font : fonts) {
            out.push_back(probe->cachedRevision(m_folder, font));
        }
        return out;
    }
    static std::vector<int> fixtureRevisions(bool bNewer) {
        std::vector<int> out;
        for (char style : {'R', 'M', 'B'}) {
            out.push_back(FontConfigProbe::revisionOf(
                testfiles::fixturePath(WizardEnvironment::fixtureName(style, bNewer))));
        }
        return out;
    }

    // Starts the wizard, searches, revises and waits for the end window.
    void runToTheEnd() {
        ctrl = environment.startWizard();
        ctrl->setHelperCommand({helperPath(), "--serve"});
        ctrl->r_startWindow->findChild<QPushButton*>("nextButton")->click();
        ASSERT_TRUE(environment.waitFor([this] { return ctrl->r_fontListWindow->isVisible(); }));
        ASSERT_EQ(FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray().size(), 3u);
        ctrl->r_fontListWindow->findChild<QPushButton*>("enterButton")->click();
        ASSERT_TRUE(environment.waitFor(
            [this] { return ctrl->isTerminated() || ctrl->r_endWindow->isVisible(); }, 120000));
        ASSERT_TRUE(environment.waitFor([this] { return !ctrl->isWorkerRunning(); }));
        ASSERT_TRUE(ctrl->r_endWindow->isVisible());
    }

    WizardEnvironment environment;
    std::vector<std::string> fonts;
    std::unique_ptr<FontConfigProbe> probe;
    std::unique_ptr<MainCtrl> ctrl;

  private:
    std::string m_stem;
    std::string m_folder;
};

// The caches before and after one run; through the helper, or in the
// wizard's own process.
void runAndCheckTheCache(bool bHelper) {
    CacheWizard run;
    ASSERT_TRUE(run.probe->isLoaded());
    ASSERT_NE(CacheWizard::fixtureRevisions(false), CacheWizard::fixtureRevisions(true));
    ASSERT_TRUE(run.probe->makeCache(run.folder()));
    ASSERT_EQ(run.cachedRevisions(), CacheWizard::fixtureRevisions(false));
    // The file system's clock is coarse: the cache above is stamped clearly
    // before the run.
    ::usleep(50 * 1000);
    if (bHelper) {
        run.sendThroughTheHelper();
    }
    {
        ScopedFontConfig config(run.probe->file());
        run.runToTheEnd();
    }
    // Through the helper the wizard's process replaced nothing itself.
    EXPECT_EQ(run.environment.platform().calls(PlatformOp::RenameIn) == 0, bHelper);
    EXPECT_EQ(run.cachedRevisions(), CacheWizard::fixtureRevisions(true));
}

TEST(FontCacheWizardRun, InTheWizardsProcessTheChangedFolderHasACurrentCache) {
    runAndCheckTheCache(false);
}

TEST(FontCacheWizardRun, ThroughTheHelperTheChangedFolderHasACurrentCache) {
    runAndCheckTheCache(true);
}

}  // namespace
