/*
 * Makes the folders, points the fake platform at them and only then installs the fakes, so that
 * the wizard started later works on this tree. A test fills the tree with sabun files and fonts,
 * calls startWizard(), presses buttons and waits with waitFor(), which is where Qt events and
 * queued steps get their turn. The watchdog, a failed waitFor() and the destructor each open the
 * gate, so that a worker held there can go on.
 */
#include "tests/gui/WizardEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/InterfaceStepRunner.h"
#include "app/MainCtrl.h"
#include "base/ByteOrder.h"
#include "engine/SfntView.h"
#include "tools/sabun/SabunWriter.h"

WizardEnvironment::WizardEnvironment(int volumes, const std::string& fixedRoot)
    : m_fixedRoot(fixedRoot), m_rootPath(fixedRoot.empty() ? m_temporary.path() : fixedRoot) {
    // Clears what an interrupted run may have left. A failure here throws and stops the set-up,
    // unlike the removal in the destructor, which swallows its error because a destructor must not
    // throw.
    if (!m_fixedRoot.empty()) {
        std::filesystem::remove_all(m_fixedRoot);
    }
    testfiles::makeFolders(hostFolder());
    testfiles::makeFolders(temporaryFolder());
    std::vector<FakePlatform::Volume> list;
    // Numbers start at 1: a count of 2 makes vol1 and vol2 under the root and searches them in
    // that order.
    for (int number = 1; number <= volumes; ++number) {
        testfiles::makeFolders(volume(number));
        list.push_back(FakePlatform::Volume{volume(number)});
    }
    m_platform.setVolumes(list);
    m_platform.setApplicationPath(path("app/tokiwaza-update"));
    m_platform.setTemporaryDirectory(temporaryFolder());
    m_scopedPlatform = std::make_unique<ScopedPlatform>(m_platform);
    m_scopedDesktop = std::make_unique<ScopedDesktop>(m_desktop);
    // A worker held at the gate of a test that failed is let go.
    m_watchdog = std::make_unique<ModalWatchdog>([this] { m_platform.openGate(); });
}

// Runs before any member is destroyed, so the gate opens and the fixed root goes while the fakes
// are still installed. A folder made by m_temporary is left to that member.
WizardEnvironment::~WizardEnvironment() {
    m_platform.openGate();
    if (!m_fixedRoot.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_fixedRoot, error);
    }
}

// Shares its parent, app, with the application path set in the constructor; keep the two together
// when moving either.
std::string WizardEnvironment::hostFolder() const {
    return path("app/host");
}

std::string WizardEnvironment::temporaryFolder() const {
    return path("tmp");
}

std::string WizardEnvironment::volume(int number) const {
    return path("vol" + std::to_string(number));
}

// 'R' gives K-FNT-TokiwazaPro-R.otf. The std::string in front matters: a literal plus a char would
// be pointer arithmetic.
std::string WizardEnvironment::installedName(char style) {
    return std::string("K-FNT-TokiwazaPro-") + style + ".otf";
}

// 'M' with bNewer gives TokiwazaPro-M-1.100.otf, without it TokiwazaPro-M-1.000.otf.
std::string WizardEnvironment::fixtureName(char style, bool bNewer) {
    return std::string("TokiwazaPro-") + style + (bNewer ? "-1.100.otf" : "-1.000.otf");
}

void WizardEnvironment::addSabunFile(char style) {
    std::string error;
    // The same stem as installedName(), with .dat in place of .otf.
    const std::string out = hostFolder() + "/K-FNT-TokiwazaPro-" + style + ".dat";
    if (!SabunWriter::writeWholeTables(testfiles::fixturePath(fixtureName(style, false)),
                                       testfiles::fixturePath(fixtureName(style, true)), out,
                                       error)) {
        throw std::runtime_error("cannot make " + out + ": " + error);
    }
}

// Builds a complete file in memory and writes only its first 60 bytes, which leaves 7 bytes of
// records after the header.
void WizardEnvironment::addBrokenSabunFile(char style) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!SabunWriter::makeWholeTablesFromFiles(testfiles::fixturePath(fixtureName(style, false)),
                                               testfiles::fixturePath(fixtureName(style, true)),
                                               bytes, error)) {
        throw std::runtime_error("cannot make a sabun file: " + error);
    }
    // The header (53 bytes) and the first bytes of the first record.
    bytes.resize(60);
    testfiles::writeBytes(hostFolder() + "/K-FNT-TokiwazaPro-" + style + ".dat", bytes);
}

std::string WizardEnvironment::installFont(char style, const std::string& folder) {
    const std::string installed = path(folder + "/" + installedName(style));
    testfiles::copyFixture(fixtureName(style, false), installed);
    return installed;
}

// The paths are taken as they are, not joined to the root as in installFont(), and no folders are
// made for them.
void WizardEnvironment::setVolumes(const std::vector<std::string>& paths) {
    std::vector<FakePlatform::Volume> list;
    for (const std::string& volume : paths) {
        list.push_back(FakePlatform::Volume{volume});
    }
    m_platform.setVolumes(list);
}

std::vector<std::string> WizardEnvironment::installAll() {
    std::vector<std::string> paths;
    for (char style : {'R', 'M', 'B'}) {
        addSabunFile(style);
        paths.push_back(installFont(style, "vol1/Library/Fonts"));
    }
    return paths;
}

std::unique_ptr<MainCtrl> WizardEnvironment::startWizard(InterfaceStepRunner* runner) {
    // Kept for waitFor() and not owned, so the runner has to outlive the waiting. Starting without
    // one clears the runner of an earlier wizard.
    m_runner = runner;
    auto ctrl = std::make_unique<MainCtrl>();
    ctrl->setStepRunner(runner);
    ctrl->loadInterface();
    ctrl->awakeFromNib();
    return ctrl;
}

// Each pass does the pending work first and tests the condition after it, so even a limit of 0
// gives one full pass. A condition that holds wins over a failed test or a passed deadline.
bool WizardEnvironment::waitFor(const std::function<bool()>& condition, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // A worker that handed over a step is blocked until it is run here; processEvents() alone
        // would not free it.
        if (m_runner != nullptr) {
            m_runner->runPending();
        }
        QCoreApplication::processEvents();
        if (condition()) {
            return true;
        }
        if (::testing::Test::HasFailure()) {
            m_platform.openGate();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads four big-endian bytes at offset 4 of the head table, a 16.16 fixed-point number: revision
// 1.5 would be 0x00018000. A head table too short for them gives 0 as well.
uint32_t WizardEnvironment::fontRevision(const std::string& path) {
    const std::vector<uint8_t> font = testfiles::readBytes(path);
    const uint8_t* head = nullptr;
    size_t length = 0;
    uint32_t revision = 0;
    if (!SfntView(font.data(), font.size()).findTable("head", head, length) ||
        !be::read32(head, length, 4, revision)) {
        return 0;
    }
    return revision;
}

std::vector<QWidget*> WizardEnvironment::visibleWindows(const MainCtrl& ctrl) {
    std::vector<QWidget*> shown;
    for (QWidget* window : ctrl.windows()) {
        if (window->isVisible()) {
            shown.push_back(window);
        }
    }
    return shown;
}

namespace wizardtest {

// Searches all descendants of the window and gives null when no button has that name.
QPushButton* button(QWidget* window, const char* name) {
    return window->findChild<QPushButton*>(name);
}

// Asks the model, not the view, so rows scrolled out of sight count too. An empty model gives an
// empty vector.
std::vector<std::string> rows(QTableView* view) {
    std::vector<std::string> values;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        values.push_back(model->data(model->index(row, 0)).toString().toStdString());
    }
    return values;
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace wizardtest
