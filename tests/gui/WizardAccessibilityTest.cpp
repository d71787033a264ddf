// What a screen reader reads of the wizard, through Qt's accessibility
// interfaces: every window, progress bar and list has a name and a
// description of its own, and every row of a list reads as its value and
// its place in the list.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/gui/WizardTexts.h"

namespace {

using namespace wizardtest;

// A widget with no accessible interface gives an empty string, so the caller's comparison fails
// instead of a null pointer being followed.
QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface == nullptr ? QString() : iface->text(text);
}

}  // namespace

// Brings up the stop question through the start window's Cancel button, then gathers windows, bars
// and lists into one table and puts them all through the same checks.
TEST(WizardAccessibility, WindowsBarsAndListsHaveNamesAndDescriptionsOfTheirOwn) {
    WizardEnvironment environment;
    const std::vector<std::string> fonts = environment.installAll();
    auto ctrl = environment.startWizard();
    QuestionAnswerer answerer(*ctrl);
    // The question window reads out the question it shows.
    QString questionDescription;
    // The description is read while the question is on screen, and kept in a local outside the
    // callback so that it can be compared after the window has been answered.
    answerer.push(QuestionAnswerer::Answer::No, [&] {
        questionDescription =
            accessibleText(ctrl->r_AskMessageWindow, QAccessible::Description);
    });
    button(ctrl->r_startWindow, "cancelButton")->click();
    // poll() records the text and runs the callback within one call on this thread, so once
    // asked() holds one entry questionDescription has been filled too.
    ASSERT_TRUE(environment.waitFor([&] { return answerer.asked().size() == 1; }));
    EXPECT_EQ(questionDescription.toStdString(), kStopQuestion);

    struct Element {
        QWidget* widget;
        QAccessible::Role role;
    };
    std::vector<Element> elements;
    for (QWidget* window : ctrl->windows()) {
        elements.push_back({window, QAccessible::Dialog});
    }
    // The search bar is looked up by its object name. findChild gives null when the name does not
    // match, hence the check before the bar is used.
    for (QProgressBar* bar : {ctrl->r_progressBar1, ctrl->r_progressBar2,
                              ctrl->r_searchWindow->findChild<QProgressBar*>("searchBar")}) {
        ASSERT_NE(bar, nullptr);
        elements.push_back({bar, QAccessible::ProgressBar});
    }
    elements.push_back({ctrl->r_updateList, QAccessible::Table});
    elements.push_back({ctrl->r_searchFontList, QAccessible::Table});

    // One set for windows, bars and lists together: a list named like a window fails just as two
    // windows with the same name do.
    QSet<QString> names;
    for (const Element& element : elements) {
        SCOPED_TRACE(element.widget->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(element.widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), element.role);
        const QString name = iface->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
        // Not the window title all windows share, not another element's.
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
    }
}

// Runs a search over three installed fonts, then compares what the accessible table says of each
// row with what the list's model holds.
TEST(WizardAccessibility, RowsReadAsTheirValueAndTheirPlaceInTheList) {
    WizardEnvironment environment;
    const std::vector<std::string> fonts = environment.installAll();
    auto ctrl = environment.startWizard();
    button(ctrl->r_startWindow, "nextButton")->click();
    // Waiting for the worker as well as for the window means that the rows are read after the
    // search has finished with them.
    ASSERT_TRUE(environment.waitFor(
        [&] { return ctrl->r_fontListWindow->isVisible() && !ctrl->isWorkerRunning(); }));

    // The values are copied from the model by rows(), so the accessible names are checked against
    // a source that does not pass through the accessibility interfaces.
    struct List {
        QTableView* view;
        std::vector<std::string> values;
        const char* description;  // of the second row
    };
    const List lists[] = {
        {ctrl->r_updateList, rows(ctrl->r_updateList),
         "改訂するフォント\uFF08" "3 件中 2 件目\uFF09"},
        {ctrl->r_searchFontList, rows(ctrl->r_searchFontList),
         "見つかったフォントファイル\uFF08" "3 件中 2 件目\uFF09"},
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.view->objectName().toStdString());
        // Stops the test here on another count, since the loop below indexes values with 0 to 2.
        ASSERT_EQ(list.values.size(), 3u);
        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(list.view)->tableInterface();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QAccessibleInterface* cell = table->cellAt(row, 0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), list.values[row]);
            if (row == 1) {
                EXPECT_EQ(cell->text(QAccessible::Description).toStdString(), list.description);
            }
        }
    }
    // The found files are listed by full path, as installAll() returns them. Both sides are sorted
    // because the order in which the search finds them is not what is checked here.
    EXPECT_EQ(sorted(rows(ctrl->r_searchFontList)), sorted(fonts));
}
