// The launch guard against a running Font Book on a fake desktop platform,
// and the restart request at the end of a run.
#include <gtest/gtest.h>

#include <QEvent>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "platform/desktop/LinuxDesktop.h"
#include "tests/desktop/PrivateBus.h"
#include "tests/gui/FakeDesktop.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/gui/WizardTexts.h"

namespace {

using Process = FakeDesktop::Process;
using wizardtest::kFontBookMessage;

// The path comes first in a Process. Of the two flags that may follow, the cases below use the
// first for a process without a location and the second for one whose name cannot be read.
const Process kFinder{"/System/Library/CoreServices/Finder.app"};
const Process kFontBook{"/Applications/Font Book.app"};

// Counts the times a window was shown.
class ShowCounter : public QObject {
  public:
    // The window must exist already, and only shows from here on are counted. Qt drops the filter
    // by itself when either object goes.
    explicit ShowCounter(QWidget* window) { window->installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        // Passing the event on keeps the window behaving as it would without the counter.
        return false;
    }
    int shows = 0;
};

}  // namespace

TEST(LaunchGuard, FindsFontBookByItsBundleNameOnly) {
    const struct {
        const char* name;
        std::vector<Process> processes;
        // A name that cannot be read is skipped, so a Font Book after it is found. A process
        // without a location ends the scan: a Font Book behind it stays unseen, while one in front
        // of it has already been noted.
        bool bFound;
    } cases[] = {
        {"early", {kFontBook, kFinder, Process{"/usr/bin/sleep"}}, true},
        {"late", {kFinder, Process{"/usr/bin/sleep"}, kFontBook}, true},
        {"anywhere", {kFinder, Process{"/Users/a/Desktop/old/Font Book.app"}}, true},
        {"missing", {kFinder, Process{"/usr/bin/sleep"}}, false},
        {"no processes", {}, false},
        {"letter case", {kFinder, Process{"/Applications/font book.app"}}, false},
        {"another name", {Process{"/Applications/Font Book copy.app"}}, false},
        {"no extension", {Process{"/Applications/Font Book"}}, false},
        {"early, then a name that cannot be read",
         {kFontBook, Process{"/Applications/Other.app", false, true}, kFinder},
         true},
        {"after a name that cannot be read",
         {Process{"/Applications/Other.app", false, true}, kFontBook},
         true},
        {"behind a process without a location",
         {kFinder, Process{"/usr/bin/hidden", true}, kFontBook},
         false},
        {"before a process without a location",
         {kFontBook, Process{"/usr/bin/hidden", true}, kFinder},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        // Locals go in reverse order, so the controller goes first and the desktop outlives the
        // scope that refers to it.
        ScopedDesktop scoped(desktop);
        desktop.setProcesses(c.processes);
        MainCtrl ctrl;
        EXPECT_EQ(ctrl.isFontBookRunning(), c.bFound);
    }
}

TEST(LaunchGuard, ScanGoesOnToTheEndAfterAMatch) {
    FakeDesktop desktop;
    ScopedDesktop scoped(desktop);
    desktop.setProcesses({kFontBook, kFinder, kFinder, kFinder});
    MainCtrl ctrl;
    EXPECT_TRUE(ctrl.isFontBookRunning());
    // The match is at the first place, so a scan that stopped there would have visited 1.
    EXPECT_EQ(desktop.processesVisited(), 4);
}

TEST(LaunchGuard, FontBookRunningShowsTheMessageAndQuitsWithoutTheStartWindow) {
    for (const auto answer : {QuestionAnswerer::Answer::Yes, QuestionAnswerer::Answer::No}) {
        WizardEnvironment environment;
        environment.desktop().setProcesses({kFinder, kFontBook});
        auto ctrl = std::make_unique<MainCtrl>();
        ctrl->loadInterface();
        // Placed after loadInterface() and before awakeFromNib(), so a show during the launch
        // itself would be counted.
        ShowCounter startShown(ctrl->r_startWindow);
        QuestionAnswerer answerer(*ctrl);
        // Queued beforehand, because the question is asked and answered inside awakeFromNib().
        answerer.push(answer);

        ctrl->awakeFromNib();

        // Comparing with a list of one also rules out a second question. Yes and No lead to the
        // same end.
        EXPECT_EQ(answerer.asked(), std::vector<std::string>{kFontBookMessage});
        EXPECT_TRUE(ctrl->isTerminated());
        EXPECT_EQ(startShown.shows, 0);
        EXPECT_TRUE(WizardEnvironment::visibleWindows(*ctrl).empty());
        EXPECT_TRUE(environment.desktop().sentEvents().empty());
    }
}

TEST(RestartRequest, StatusOfAFailingStepIsReturnedAfterReleasingWhatWasMade) {
    {
        FakeDesktop desktop;
        ScopedDesktop scoped(desktop);
        desktop.failCreateDesc(-108);
        MainCtrl ctrl;
        EXPECT_EQ(ctrl.SendAppleEventToSystemProcess(kAERestart), -108);
        // The first step failed, so no event is made or sent and there is nothing to dispose of.
        EXPECT_EQ(desktop.createAppleEventCalls(), 0);
        EXPECT_TRUE(desktop.sentEvents().empty());
        EXPECT_EQ(desktop.disposeCalls(), 0);
    }
    {
        FakeDesktop desktop;
        ScopedDesktop scoped(desktop);
        desktop.setSendStatus(kDesktopRebootRefused);
        MainCtrl ctrl;
        EXPECT_EQ(ctrl.SendAppleEventToSystemProcess(kAERestart), kDesktopRebootRefused);
        // The event counts as sent although its status is a refusal: the failure comes at the last
        // step, when two descriptors already exist.
        EXPECT_EQ(desktop.sentEvents().size(), 1u);
        EXPECT_EQ(desktop.disposeCalls(), 2);  // target and event; no reply came
    }
}

// The end window's restart goes through the Linux layer to a stand-in for
// logind on a private bus: one request, interactive where it goes as far as
// Reboot, and whatever comes back, the wizard quits.
TEST(RestartRequest, ReachesTheLoginManagerAndTheWizardQuitsWhateverItAnswers) {
    enum class Bus { Logind, NobodyServes, None };
    const struct {
        const char* name;
        Bus bus;
        const char* canReboot;    // logind's answer to CanReboot
        const char* rebootError;  // the error Reboot answers with, or ""
        // Calls of Reboot expected. A refusal by polkit still counts 1, as the call arrives before
        // its error goes back; after "no" from CanReboot it is not made at all.
        int reboots;
    } cases[] = {
        {"reboot allowed", Bus::Logind, "yes", "", 1},
        {"polkit will ask", Bus::Logind, "challenge", "", 1},
        {"reboot not possible", Bus::Logind, "no", "", 0},
        {"polkit refuses", Bus::Logind, "yes", "org.freedesktop.DBus.Error.AccessDenied", 1},
        {"no logind on the bus", Bus::NobodyServes, "", "", 0},
        {"no bus", Bus::None, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        if (c.bus == Bus::Logind) {
            ASSERT_TRUE(bus.serveLogind());
            bus.logind->canRebootAnswer = QString::fromLatin1(c.canReboot);
            bus.logind->rebootError = QString::fromLatin1(c.rebootError);
        }
        TempDir nowhere;
        // The folder is empty, so the address names a socket that does not exist. Declared before
        // the environment, the desktop is still there when the environment uninstalls it.
        LinuxDesktop desktop(c.bus == Bus::None ? unixPathAddress(nowhere / "bus")
                                                : bus.address());
        WizardEnvironment environment;
        environment.addSabunFile('R');
        environment.installFont('R', "vol1");
        auto ctrl = environment.startWizard();
        ctrl->startWindowNextButton();
        // The next window may come up later than the call that leads to it, so the test waits
        // before pressing on.
        ASSERT_TRUE(environment.waitFor([&] { return ctrl->r_fontListWindow->isVisible(); }));
        ctrl->fontListWindowEnterButton();
        ASSERT_TRUE(environment.waitFor([&] { return ctrl->r_endWindow->isVisible(); }));

        // From here the Linux layer answers; the environment uninstalls it
        // when it goes.
        DesktopPlatform::setInstance(&desktop);
        ctrl->endWindowEnterButton();

        if (c.bus == Bus::Logind) {
            EXPECT_EQ(bus.logind->canRebootCalls.load(), 1);
            EXPECT_EQ(bus.logind->rebootCalls.load(), c.reboots);
            // The flag arrives with the Reboot call, so it stays false where Reboot was not
            // called.
            EXPECT_EQ(bus.logind->bInteractive.load(), c.reboots == 1);
        }
        EXPECT_TRUE(ctrl->isTerminated());
        EXPECT_TRUE(WizardEnvironment::visibleWindows(*ctrl).empty());
    }
}
