// The wizard's windows, lists, buttons and dialogs on the offscreen
// platform: what each window lists and asks, and where each answer leads.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "discovery/FontCheckCtrl.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/gui/WizardTexts.h"

namespace {

using Answer = QuestionAnswerer::Answer;
using namespace wizardtest;

// Runs the search of the environment and waits for the font list window.
void searchToFontList(WizardEnvironment& environment, MainCtrl& ctrl) {
    button(ctrl.r_startWindow, "nextButton")->click();
    ASSERT_TRUE(environment.waitFor(
        [&] { return ctrl.r_fontListWindow->isVisible() && !ctrl.isWorkerRunning(); }));
}

}  // namespace

TEST(WizardWindows, StartWindowListsTheThreeTargetFontsInOrder) {
    WizardEnvironment environment;
    auto ctrl = environment.startWizard();

    EXPECT_TRUE(ctrl->r_startWindow->isVisible());
    EXPECT_EQ(WizardEnvironment::visibleWindows(*ctrl).size(), 1u);
    EXPECT_EQ(rows(ctrl->r_updateList),
              (std::vector<std::string>{"K-FNT Tokiwaza Pro R", "K-FNT Tokiwaza Pro M",
                                        "K-FNT Tokiwaza Pro B"}));
    EXPECT_EQ(environment.desktop().sentEvents().size(), 0u);
}

TEST(WizardWindows, ColumnsAnswerOnlyToTheirExactIdentifier) {
    WizardEnvironment environment;
    const std::vector<std::string> fonts = environment.installAll();
    auto ctrl = environment.startWizard();
    searchToFontList(environment, *ctrl);
    ASSERT_EQ(sorted(rows(ctrl->r_searchFontList)), sorted(fonts));

    struct Case {
        QTableView* view;
        const char* identifier;
        bool bShown;
    };
    const Case cases[] = {
        {ctrl->r_updateList, "upFontList", true},
        {ctrl->r_updateList, "UpFontList", false},
        {ctrl->r_updateList, "upfontlist", false},
        {ctrl->r_updateList, "searchFontList", false},
        {ctrl->r_searchFontList, "searchFontList", true},
        {ctrl->r_searchFontList, "SearchFontList", false},
        {ctrl->r_searchFontList, "searchfontlist", false},
        {ctrl->r_searchFontList, "upFontList", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const QVariant saved = c.view->property("columnIdentifiers");
        c.view->setProperty("columnIdentifiers", QStringList{c.identifier});
        const std::vector<std::string> shown = rows(c.view);
        c.view->setProperty("columnIdentifiers", saved);
        ASSERT_EQ(shown.size(), 3u);  // the row count does not depend on the column
        for (const std::string& cell : shown) {
            EXPECT_EQ(!cell.empty(), c.bShown);
        }
    }

    // A table view the controller does not know has no rows and no cells.
    QTableView other;
    EXPECT_EQ(ctrl->numberOfRowsInTableView(&other), 0);
    EXPECT_FALSE(ctrl->tableViewObjectValueForTableColumnRow(&other, TableColumn{"upFontList"}, 0));
}

TEST(WizardWindows, StopQuestionInTheStartWindow) {
    for (const Answer answer : {Answer::No, Answer::Close, Answer::Escape, Answer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        WizardEnvironment environment;
        auto ctrl = environment.startWizard();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(answer);

        button(ctrl->r_startWindow, "cancelButton")->click();

        EXPECT_EQ(answerer.asked(), std::vector<std::string>{kStopQuestion});
        EXPECT_FALSE(ctrl->r_AskMessageWindow->isVisible());
        if (answer == Answer::Yes) {
            EXPECT_TRUE(ctrl->isTerminated());
            EXPECT_TRUE(WizardEnvironment::visibleWindows(*ctrl).empty());
            EXPECT_EQ(ctrl->numberOfRowsInTableView(ctrl->r_updateList), 0);  // released
        } else {
            // A close or Escape of the question counts as no: nothing changes.
            EXPECT_FALSE(ctrl->isTerminated());
            EXPECT_TRUE(ctrl->r_startWindow->isVisible());
            EXPECT_EQ(WizardEnvironment::visibleWindows(*ctrl).size(), 1u);
            EXPECT_EQ(ctrl->numberOfRowsInTableView(ctrl->r_updateList), 3);
            EXPECT_FALSE(ctrl->isWorkerRunning());
        }
        EXPECT_EQ(environment.desktop().sentEvents().size(), 0u);
    }
}

TEST(WizardWindows, ClosingOrEscapeInAWizardWindowIsItsCancel) {
    WizardEnvironment environment;
    auto ctrl = environment.startWizard();
    QuestionAnswerer answerer(*ctrl);
    answerer.push(Answer::No);
    answerer.push(Answer::No);

    ctrl->r_startWindow->close();  // as from the title bar
    EXPECT_TRUE(ctrl->r_startWindow->isVisible());
    QTest::keyClick(ctrl->r_startWindow, Qt::Key_Escape);
    EXPECT_TRUE(ctrl->r_startWindow->isVisible());

    EXPECT_EQ(answerer.asked(), (std::vector<std::string>{kStopQuestion, kStopQuestion}));
    EXPECT_FALSE(ctrl->isTerminated());
}

TEST(WizardWindows, EnterWithNoFontsFoundShowsTheMessageAndStays) {
    WizardEnvironment environment;
    environment.addSabunFile('R');  // a catalogue, but nothing installed
    auto ctrl = environment.startWizard();
    searchToFontList(environment, *ctrl);
    EXPECT_EQ(ctrl->r_searchFontList->model()->rowCount(), 0);

    QuestionAnswerer answerer(*ctrl);
    answerer.push(Answer::Yes);
    answerer.push(Answer::No);
    for (int press = 0; press < 2; ++press) {
        button(ctrl->r_fontListWindow, "enterButton")->click();
        EXPECT_FALSE(ctrl->isWorkerRunning());
        EXPECT_TRUE(ctrl->r_fontListWindow->isVisible());
        EXPECT_FALSE(ctrl->r_progressWindow->isVisible());
    }
    EXPECT_EQ(answerer.asked(), (std::vector<std::string>{kNoFonts, kNoFonts}));
    EXPECT_FALSE(ctrl->isTerminated());
}

TEST(WizardWindows, StopQuestionInTheFontListWindow) {
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        WizardEnvironment environment;
        const std::vector<std::string> fonts = environment.installAll();
        auto ctrl = environment.startWizard();
        searchToFontList(environment, *ctrl);
        QuestionAnswerer answerer(*ctrl);
        answerer.push(answer);

        button(ctrl->r_fontListWindow, "cancelButton")->click();

        EXPECT_EQ(answerer.asked(), std::vector<std::string>{kStopQuestion});
        EXPECT_FALSE(ctrl->isWorkerRunning());
        if (answer == Answer::Yes) {
            EXPECT_TRUE(ctrl->isTerminated());
            EXPECT_TRUE(WizardEnvironment::visibleWindows(*ctrl).empty());
            EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
        } else {
            EXPECT_FALSE(ctrl->isTerminated());
            EXPECT_TRUE(ctrl->r_fontListWindow->isVisible());
            EXPECT_EQ(sorted(rows(ctrl->r_searchFontList)), sorted(fonts));
        }
        // Nothing was revised either way.
        for (size_t i = 0; i < fonts.size(); ++i) {
            EXPECT_EQ(testfiles::readBytes(fonts[i]),
                      testfiles::readBytes(
                          testfiles::fixturePath(WizardEnvironment::fixtureName("RMB"[i], false))));
        }
    }
}

TEST(WizardWindows, CallbacksWithoutUserDataDoNothing) {
    WizardEnvironment environment;
    auto ctrl = environment.startWizard();
    QuestionAnswerer answerer(*ctrl);
    ctrl->SetbUpdateAbort(true);
    ctrl->SetbWaitAbort(true);

    EXPECT_FALSE(updateFontCallBack(50, 50, "first", "second", nullptr));
    EXPECT_FALSE(progressFontCallBack("/somewhere", nullptr));
    QCoreApplication::processEvents();

    EXPECT_TRUE(answerer.asked().empty());
    EXPECT_TRUE(ctrl->r_progressMessage1->text().isEmpty());
    EXPECT_TRUE(ctrl->r_waitMessage->text().isEmpty());
    EXPECT_TRUE(ctrl->isbUpdateAbort());
    EXPECT_TRUE(ctrl->isbWaitAbort());
}

// A run whose message nobody answers fails the test once the message has
// been open past the watchdog's limit; the message is then dismissed, and
// the run ends as it would after a no.
TEST(WizardWindows, UnansweredMessageFailsTheTestAndIsDismissed) {
    WizardEnvironment environment;
    environment.watchdog().setLimit(300);
    environment.addBrokenSabunFile('R');
    environment.installFont('R', "vol1");
    auto ctrl = environment.startWizard();
    searchToFontList(environment, *ctrl);
    EXPECT_NONFATAL_FAILURE(
        {
            button(ctrl->r_fontListWindow, "enterButton")->click();
            environment.waitFor([&] { return ctrl->isTerminated() && !ctrl->isWorkerRunning(); });
        },
        "left open with no answer");
    EXPECT_TRUE(ctrl->isTerminated());
    EXPECT_FALSE(ctrl->isWorkerRunning());
    EXPECT_EQ(environment.watchdog().dismissed(), 1);
}
