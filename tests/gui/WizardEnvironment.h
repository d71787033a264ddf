// A whole machine for the wizard inside a temporary folder: the program's
// folder with its host folder of sabun files, one or more volumes holding
// installed copies of the fixture fonts, and a temporary folder; the test
// platforms are installed for the lifetime of the object. Nothing outside
// the temporary folder is searched or revised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/FakeDesktop.h"
#include "tests/gui/GatedPlatform.h"
#include "tests/gui/ModalWatchdog.h"
#include "tests/support/TestFiles.h"

class InterfaceStepRunner;
class MainCtrl;
class QPushButton;
class QTableView;
class QWidget;

class WizardEnvironment {
  public:
    // `volumes` volumes named vol1, vol2, ... in this order, in a fresh
    // temporary folder; or in `fixedRoot` (made afresh and removed again),
    // for pictures that show the same paths every time.
    explicit WizardEnvironment(int volumes = 1, const std::string& fixedRoot = std::string());
    ~WizardEnvironment();
    WizardEnvironment(const WizardEnvironment&) = delete;
    WizardEnvironment& operator=(const WizardEnvironment&) = delete;

    GatedPlatform& platform() { return m_platform; }
    FakeDesktop& desktop() { return m_desktop; }
    ModalWatchdog& watchdog() { return *m_watchdog; }
    const std::string& root() const { return m_rootPath; }
    std::string hostFolder() const;
    std::string temporaryFolder() const;
    std::string volume(int number) const;

    // The sabun file of a style ('R', 'M', 'B') in the host folder, made from
    // the older and newer fixture.
    void addSabunFile(char style);
    // A sabun file whose header passes the quick check but whose records are
    // cut off: the catalogue lists it, loading it fails.
    void addBrokenSabunFile(char style);
    // Copies the older fixture of `style` as its installed name into
    // `folder` (relative to the root); returns the full path.
    std::string installFont(char style, const std::string& folder);
    // Searches `paths` in place of the volumes vol1, vol2, ...
    void setVolumes(const std::vector<std::string>& paths);
    // The usual set-up: three sabun files and the three fonts in
    // vol1/Library/Fonts; returns their paths in R, M, B order.
    std::vector<std::string> installAll();

    // A wizard with its windows loaded and awake (the start window shown).
    // With a runner, the workers hand their steps to it instead of Qt.
    std::unique_ptr<MainCtrl> startWizard(InterfaceStepRunner* runner = nullptr);
    // Lets the interface thread work (Qt events and the runner's steps)
    // until `condition` holds; false after `milliseconds`, or as soon as the
    // test has failed (a run gone wrong ends in seconds, not by a timeout).
    bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000);

    static std::string installedName(char style);
    static std::string fixtureName(char style, bool bNewer);
    // head.fontRevision of a font file; 0 when it has no head table.
    static uint32_t fontRevision(const std::string& path);
    // The wizard's windows that are shown.
    static std::vector<QWidget*> visibleWindows(const MainCtrl& ctrl);

  private:
    std::string path(const std::string& relative) const { return m_rootPath + "/" + relative; }

    TempDir m_temporary{TempDir::Place::SearchedVolume};  // a helper's search finds its fonts
    std::string m_fixedRoot;
    std::string m_rootPath;
    GatedPlatform m_platform;
    FakeDesktop m_desktop;
    std::unique_ptr<ScopedPlatform> m_scopedPlatform;
    std::unique_ptr<ScopedDesktop> m_scopedDesktop;
    std::unique_ptr<ModalWatchdog> m_watchdog;
    InterfaceStepRunner* m_runner = nullptr;
};

// What the GUI tests read off the windows.
namespace wizardtest {

// The push button of a window by its object name.
QPushButton* button(QWidget* window, const char* name);
// The first column of a list, row by row.
std::vector<std::string> rows(QTableView* view);
std::vector<std::string> sorted(std::vector<std::string> values);

}  // namespace wizardtest
