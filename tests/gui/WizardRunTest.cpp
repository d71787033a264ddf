// Whole runs of the wizard over the fixture fonts: the search and update
// workers, their progress display, Cancel at chosen moments, the failure
// path and the end window.
//
// Built twice: gui_tests hand the workers' steps over with Qt's
// BlockingQueuedConnection as the program does; gui_protocol_tests
// (TOKIWAZA_QUEUE_RUNNER) use QueueStepRunner instead, so that the worker,
// flag and callback protocol can run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <cstring>
#include <memory>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "discovery/FontCheckCtrl.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/QueueStepRunner.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/gui/WizardTexts.h"

namespace {

using Answer = QuestionAnswerer::Answer;
using namespace wizardtest;

constexpr uint32_t kNewerRevision = 72090;  // 1.100

#ifdef TOKIWAZA_QUEUE_RUNNER
std::unique_ptr<InterfaceStepRunner> makeRunner() {
    return std::make_unique<QueueStepRunner>();
}
#define RUN_TEST(name) TEST(WizardProtocol, name)
#else
std::unique_ptr<InterfaceStepRunner> makeRunner() {
    return nullptr;
}
#define RUN_TEST(name) TEST(WizardRun, name)
#endif

// One progress report as the progress window showed it.
struct Shown {
    int overall;
    int step;
    std::string percent1;
    std::string percent2;
    std::string message1;
    std::string message2;
};

Shown shownNow(const MainCtrl& ctrl) {
    return Shown{ctrl.r_progressBar1->value(),
                 ctrl.r_progressBar2->value(),
                 ctrl.r_percent1->text().toStdString(),
                 ctrl.r_percent2->text().toStdString(),
                 ctrl.r_progressMessage1->text().toStdString(),
                 ctrl.r_progressMessage2->text().toStdString()};
}

// Records each report when its last element (the step bar) is set, and
// runs the test's hook there, on the interface thread, while the worker
// waits for the report to be shown.
class ProgressRecorder {
  public:
    explicit ProgressRecorder(MainCtrl& ctrl) {
        QObject::connect(ctrl.r_progressBar2, &QProgressBar::valueChanged, [this, &ctrl](int) {
            if (!ctrl.r_progressWindow->isVisible()) {
                return;
            }
            shown.push_back(shownNow(ctrl));
            if (hook) {
                hook(shown.back());
            }
        });
    }

    std::vector<Shown> shown;
    std::function<void(const Shown&)> hook;
};

// What the progress window showed at the moment it was hidden.
class HideRecorder : public QObject {
  public:
    explicit HideRecorder(MainCtrl& ctrl) : m_ctrl(ctrl) {
        ctrl.r_progressWindow->installEventFilter(this);
    }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Hide && !bHidden) {
            bHidden = true;
            atHide = shownNow(m_ctrl);
        }
        return false;
    }

    bool bHidden = false;
    Shown atHide{};

  private:
    MainCtrl& m_ctrl;
};

class WizardRunFixture {
  public:
    explicit WizardRunFixture(int volumes = 1) : environment(volumes), runner(makeRunner()) {}

    void start() {
        ctrl = environment.startWizard(runner.get());
        answerer = std::make_unique<QuestionAnswerer>(*ctrl);
    }
    void searchToFontList() {
        button(ctrl->r_startWindow, "nextButton")->click();
        ASSERT_TRUE(environment.waitFor([this] { return ctrl->r_fontListWindow->isVisible(); }));
    }
    void waitForTheWorkerToEnd() {
        ASSERT_TRUE(environment.waitFor([this] { return !ctrl->isWorkerRunning(); }));
    }

    WizardEnvironment environment;
    std::unique_ptr<InterfaceStepRunner> runner;
    std::unique_ptr<MainCtrl> ctrl;
    std::unique_ptr<QuestionAnswerer> answerer;
};

// The style letter of an installed font's path (".../K-FNT-TokiwazaPro-R.otf").
char styleOf(const std::string& path) {
    return path.at(path.size() - 5);
}

bool sameAsFixture(const std::string& path, char style) {
    return testfiles::readBytes(path) == testfiles::readBytes(testfiles::fixturePath(
                                             WizardEnvironment::fixtureName(style, false)));
}

}  // namespace

RUN_TEST(FullRunOverThreeFontsEndsInTheEndWindow) {
    WizardRunFixture run;
    const std::vector<std::string> fonts = run.environment.installAll();
    run.start();
    run.searchToFontList();
    EXPECT_FALSE(run.ctrl->r_searchWindow->isVisible());
    // Found in the order of the folder listing, which the file system decides.
    const std::vector<std::string> found = rows(run.ctrl->r_searchFontList);
    EXPECT_EQ(sorted(found), sorted(fonts));
    ASSERT_EQ(found.size(), 3u);
    // The search showed the folders it entered.
    EXPECT_FALSE(run.ctrl->r_waitMessage->text().isEmpty());

    ProgressRecorder progress(*run.ctrl);
    HideRecorder hidden(*run.ctrl);
    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    EXPECT_TRUE(run.ctrl->r_progressWindow->isVisible());
    ASSERT_TRUE(run.environment.waitFor([&] { return run.ctrl->r_endWindow->isVisible(); }));
    run.waitForTheWorkerToEnd();

    // Nine reports per font, the overall percent computed by the engine.
    ASSERT_EQ(progress.shown.size(), 27u);
    EXPECT_EQ(progress.shown[0].overall, 3);
    EXPECT_EQ(progress.shown[0].percent1, "3 %");
    EXPECT_EQ(progress.shown[0].percent2, "10 %");
    EXPECT_EQ(progress.shown[0].message1, found[0] + "の改訂をしています。");
    EXPECT_EQ(progress.shown[0].message2, std::string("K-FNT-TokiwazaPro-") + styleOf(found[0]) +
                                              ".otfのファイルをオープンしています。");
    EXPECT_EQ(progress.shown[13].overall, 51);  // index 1, step 55
    const Shown& last = progress.shown.back();
    EXPECT_EQ(last.overall, 99);
    EXPECT_EQ(last.percent1, "99 %");
    EXPECT_EQ(last.percent2, "100 %");
    EXPECT_EQ(last.message1, found[2] + "の改訂をしています。");
    EXPECT_EQ(last.message2,
              std::string("K-FNT-TokiwazaPro-") + styleOf(found[2]) +
                  ".datのファイルをテンポラリフォルダからファイルをコピーしています。");

    // 99 until the progress window is hidden, the full 100 only afterwards.
    ASSERT_TRUE(hidden.bHidden);
    EXPECT_EQ(hidden.atHide.percent1, "99 %");
    EXPECT_EQ(hidden.atHide.overall, 99);
    EXPECT_EQ(run.ctrl->r_percent1->text().toStdString(), "100 %");
    EXPECT_EQ(run.ctrl->r_percent2->text().toStdString(), "100 %");
    EXPECT_EQ(run.ctrl->r_progressBar1->value(), 100);
    EXPECT_EQ(run.ctrl->r_progressBar2->value(), 100);

    EXPECT_EQ(run.ctrl->r_endMessage->text().toStdString(), kEndMessage);
    EXPECT_EQ(WizardEnvironment::visibleWindows(*run.ctrl),
              std::vector<QWidget*>{run.ctrl->r_endWindow});
    EXPECT_TRUE(run.answerer->asked().empty());
    for (const std::string& font : fonts) {
        EXPECT_EQ(WizardEnvironment::fontRevision(font), kNewerRevision) << font;
    }
    EXPECT_TRUE(testfiles::listNames(run.environment.temporaryFolder()).empty());

    // Only the end window's Enter sends the restart request, after the data
    // has gone.
    EXPECT_TRUE(run.environment.desktop().sentEvents().empty());
    button(run.ctrl->r_endWindow, "enterButton")->click();
    ASSERT_EQ(run.environment.desktop().sentEvents().size(), 1u);
    const FakeDesktop::SentEvent& sent = run.environment.desktop().sentEvents()[0];
    EXPECT_EQ(sent.parts.eventClass, fourCharCode("aevt"));
    EXPECT_EQ(sent.parts.eventID, fourCharCode("rest"));
    EXPECT_EQ(sent.parts.target.descriptorType, fourCharCode("psn "));
    ProcessSerialNumber target{};
    ASSERT_EQ(sent.parts.target.dataHandle.size(), sizeof target);
    std::memcpy(&target, sent.parts.target.dataHandle.data(), sizeof target);
    EXPECT_EQ(target.highLongOfPSN, 0u);
    EXPECT_EQ(target.lowLongOfPSN, 1u);
    EXPECT_EQ(sent.sendMode, 1);  // no reply wanted
    EXPECT_TRUE(sent.bDataReleased);
    EXPECT_TRUE(run.ctrl->isTerminated());
    EXPECT_TRUE(WizardEnvironment::visibleWindows(*run.ctrl).empty());
}

RUN_TEST(EndWindowCancelQuitsWithoutARestartRequest) {
    WizardRunFixture run;
    run.environment.addSabunFile('R');
    const std::string font = run.environment.installFont('R', "vol1/Fonts");
    run.start();
    run.searchToFontList();
    ProgressRecorder progress(*run.ctrl);
    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(run.environment.waitFor([&] { return run.ctrl->r_endWindow->isVisible(); }));

    // One font: its last report shows 100 overall and 100 for the step.
    ASSERT_FALSE(progress.shown.empty());
    EXPECT_EQ(progress.shown.back().overall, 100);
    EXPECT_EQ(progress.shown.back().percent1, "100 %");
    EXPECT_EQ(progress.shown.back().step, 100);

    button(run.ctrl->r_endWindow, "cancelButton")->click();
    EXPECT_TRUE(run.ctrl->isTerminated());
    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_TRUE(run.environment.desktop().sentEvents().empty());
    EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
    EXPECT_EQ(WizardEnvironment::fontRevision(font), kNewerRevision);
}

RUN_TEST(SabunFileThatCannotBeLoadedStopsTheRunAtThatFont) {
    WizardRunFixture run;
    const std::vector<std::string> fonts = run.environment.installAll();
    run.start();
    run.searchToFontList();
    const std::vector<std::string> found = rows(run.ctrl->r_searchFontList);
    ASSERT_EQ(sorted(found), sorted(fonts));
    // The sabun file of the second font was listed but cannot be loaded.
    run.environment.addBrokenSabunFile(styleOf(found[1]));

    run.answerer->push(Answer::Yes);
    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(run.environment.waitFor([&] { return run.ctrl->isTerminated(); }));
    run.waitForTheWorkerToEnd();

    EXPECT_EQ(run.answerer->asked(),
              std::vector<std::string>{std::string("K-FNT-TokiwazaPro-") + styleOf(found[1]) +
                                       ".otfの改訂ファイルの読み込みに失敗しました。"});
    EXPECT_EQ(WizardEnvironment::fontRevision(found[0]), kNewerRevision);
    EXPECT_TRUE(sameAsFixture(found[1], styleOf(found[1])));
    EXPECT_TRUE(sameAsFixture(found[2], styleOf(found[2])));
    // No end window, no wizard window left, and the program quits.
    EXPECT_FALSE(run.ctrl->r_endWindow->isVisible());
    EXPECT_TRUE(WizardEnvironment::visibleWindows(*run.ctrl).empty());
    EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
    EXPECT_TRUE(run.environment.desktop().sentEvents().empty());
}

RUN_TEST(CancelInTheProgressWindowAnsweredNoThenYes) {
    WizardRunFixture run;
    const std::vector<std::string> fonts = run.environment.installAll();
    run.start();
    run.searchToFontList();

    ProgressRecorder progress(*run.ctrl);
    QPushButton* cancel = button(run.ctrl->r_progressWindow, "cancelButton");
    std::vector<int> stepWhenAsked;
    std::vector<int> stepAfterNo;
    progress.hook = [&](const Shown& shown) {
        if (shown.overall == shown.step / 3 && (shown.step == 20 || shown.step == 40)) {
            cancel->click();  // first font, steps 20 and 40
        }
        if (shown.step == 30 && !stepWhenAsked.empty()) {
            stepAfterNo.push_back(shown.step);
        }
    };
    run.answerer->push(Answer::No,
                       [&] { stepWhenAsked.push_back(run.ctrl->r_progressBar2->value()); });
    run.answerer->push(Answer::Yes,
                       [&] { stepWhenAsked.push_back(run.ctrl->r_progressBar2->value()); });
    run.answerer->push(Answer::Yes);  // the cancelled message

    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(run.environment.waitFor([&] { return run.ctrl->isTerminated(); }));
    run.waitForTheWorkerToEnd();

    // Asked at the report after each Cancel; after the no the report that
    // raised the question is still shown and the run goes on.
    EXPECT_EQ(run.answerer->asked(),
              (std::vector<std::string>{kStopQuestion, kStopQuestion, kCancelled}));
    EXPECT_EQ(stepWhenAsked, (std::vector<int>{20, 40}));
    EXPECT_EQ(stepAfterNo, std::vector<int>{30});
    EXPECT_EQ(progress.shown.back().step, 55);  // shown although the run stops
    for (const std::string& font : fonts) {
        EXPECT_TRUE(sameAsFixture(font, styleOf(font))) << font;
    }
    EXPECT_TRUE(testfiles::listNames(run.environment.temporaryFolder()).empty());
    EXPECT_TRUE(WizardEnvironment::visibleWindows(*run.ctrl).empty());
    EXPECT_TRUE(run.environment.desktop().sentEvents().empty());
}

RUN_TEST(CancelAfterTheLastProgressPointIsNeverAsked) {
    WizardRunFixture run;
    const std::vector<std::string> fonts = run.environment.installAll();
    run.start();
    run.searchToFontList();

    ProgressRecorder progress(*run.ctrl);
    progress.hook = [&](const Shown& shown) {
        if (shown.overall == 99 && shown.step == 100) {
            button(run.ctrl->r_progressWindow, "cancelButton")->click();
        }
    };
    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(run.environment.waitFor([&] { return run.ctrl->r_endWindow->isVisible(); }));
    run.waitForTheWorkerToEnd();

    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_TRUE(run.ctrl->isbUpdateAbort());  // raised, never looked at
    for (const std::string& font : fonts) {
        EXPECT_EQ(WizardEnvironment::fontRevision(font), kNewerRevision);
    }
    button(run.ctrl->r_endWindow, "cancelButton")->click();
}

RUN_TEST(CancelPressedAgainAndAgainWhileTheRunGoesOn) {
    WizardRunFixture run;
    const std::vector<std::string> fonts = run.environment.installAll();
    run.start();
    run.searchToFontList();
    for (int i = 0; i < 27; ++i) {
        run.answerer->push(Answer::No);
    }

    // Cancel from the interface thread at any moment of the run, not only
    // while a report is shown; every question is answered no.
    QPushButton* cancel = button(run.ctrl->r_progressWindow, "cancelButton");
    button(run.ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(run.environment.waitFor([&] {
        if (run.ctrl->r_progressWindow->isVisible()) {
            cancel->click();
        }
        return run.ctrl->r_endWindow->isVisible();
    }));
    run.waitForTheWorkerToEnd();

    EXPECT_EQ(run.answerer->unexpected(), 0);
    EXPECT_FALSE(run.answerer->asked().empty());
    for (const std::string& asked : run.answerer->asked()) {
        EXPECT_EQ(asked, kStopQuestion);
    }
    for (const std::string& font : fonts) {
        EXPECT_EQ(WizardEnvironment::fontRevision(font), kNewerRevision);
    }
    button(run.ctrl->r_endWindow, "cancelButton")->click();
}

// Two volumes: vol1 holds R in its top folder, vol2 holds M in a folder.
// The search stands at the listing or reading of `gate` while the test presses Cancel
// in the search window; the search stop question gets `answers`.
class SearchCancel : public WizardRunFixture {
  public:
    SearchCancel() : WizardRunFixture(2) {
        for (char style : {'R', 'M', 'B'}) {
            environment.addSabunFile(style);
        }
        fontR = environment.installFont('R', "vol1");
        fontM = environment.installFont('M', "vol2/Fonts");
    }
    void cancelAt(const std::string& gate, bool bReading, const std::vector<Answer>& answers) {
        if (bReading) {
            environment.platform().gateReading(gate);
        } else {
            environment.platform().gateListing(gate);
        }
        start();
        for (const Answer answer : answers) {
            answerer->push(answer);
        }
        button(ctrl->r_startWindow, "nextButton")->click();
        ASSERT_TRUE(environment.waitFor([this] { return environment.platform().isGateReached(); }));
        button(ctrl->r_searchWindow, "cancelButton")->click();
        environment.platform().openGate();
        ASSERT_TRUE(environment.waitFor([this] { return ctrl->r_fontListWindow->isVisible(); }));
        waitForTheWorkerToEnd();
    }

    std::string fontR;
    std::string fontM;
};

RUN_TEST(CancelInTheSearchWindowAnsweredYesKeepsWhatWasFound) {
    SearchCancel run;
    run.cancelAt(run.environment.volume(2), false, {Answer::Yes});

    // Asked at the report for vol2/Fonts, before that folder was entered.
    EXPECT_EQ(run.answerer->asked(), std::vector<std::string>{kSearchStopQuestion});
    EXPECT_EQ(run.ctrl->r_waitMessage->text().toStdString(), run.environment.volume(2) + "/Fonts");
    EXPECT_EQ(rows(run.ctrl->r_searchFontList), std::vector<std::string>{run.fontR});
    EXPECT_FALSE(run.ctrl->r_searchWindow->isVisible());
}

RUN_TEST(CancelInTheSearchWindowAnsweredNoGoesOn) {
    SearchCancel run;
    run.cancelAt(run.environment.volume(2), false, {Answer::No});

    EXPECT_EQ(run.answerer->asked(), std::vector<std::string>{kSearchStopQuestion});
    EXPECT_FALSE(run.ctrl->isbWaitAbort());
    EXPECT_EQ(rows(run.ctrl->r_searchFontList),
              (std::vector<std::string>{run.fontR, run.fontM}));
}

RUN_TEST(CancelInTheSearchWindowAfterItsLastReportIsNeverAsked) {
    SearchCancel run;
    // M in vol2/Fonts, the last folder, is read for its identity check after
    // the last report.
    run.cancelAt(run.fontM, true, {});

    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_EQ(rows(run.ctrl->r_searchFontList),
              (std::vector<std::string>{run.fontR, run.fontM}));
}
