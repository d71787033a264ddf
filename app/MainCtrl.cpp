// MainCtrl: life cycle, the two lists, the button actions and the dialogs.
#include "app/MainCtrl.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <chrono>
#include <string_view>
#include <thread>

#include "app/InterfaceStepRunner.h"
#include "app/WizardLanguage.h"
#include "app/WizardTexts.h"
#include "app/WizardWindow.h"
#include "discovery/FontCheckCtrl.h"
#include "platform/TextCodec.h"
#include "ui_end.h"
#include "ui_fontlist.h"
#include "ui_message.h"
#include "ui_progress.h"
#include "ui_question.h"
#include "ui_search.h"
#include "ui_start.h"

// Drives the wizard on the interface thread: it builds the windows from their forms, fills the two
// lists and turns button clicks into window changes and worker starts. loadInterface has to run
// before awakeFromNib, which writes to the fields and the list model set there. The start window
// leads to the search worker and the font list window to the update worker; the Cancel buttons of
// the search and progress windows only raise atomic flags that the workers' callbacks read.
// Questions and messages run as modal loops, and the ways out meet in terminate, which hides the
// windows and emits applicationTerminated.
const char MainCtrl::szJPUpdateFont[3][255] = {
    "K-FNT Tokiwaza Pro R",
    "K-FNT Tokiwaza Pro M",
    "K-FNT Tokiwaza Pro B",
};

namespace {

// tableViewObjectValueForTableColumnRow compares the column's identifier with these; a column
// under another identifier gets no value.
const char* const kUpdateListIdentifier = "upFontList";
const char* const kSearchFontListIdentifier = "searchFontList";

// Codes with which the question window's modal loop ends.
constexpr int kAskAnswerYes = 1;
constexpr int kAskAnswerNo = 2;
// The same code that Escape or a close gives, so a dismissal looks alike however it came about.
constexpr int kMessageDismissed = 0;

}  // namespace

// The icon lives in the library's resources; outside every namespace, as
// Q_INIT_RESOURCE asks.
static void initResources() {
    // Resources in a static library may be dropped by the linker when nothing refers to them; the
    // icon path used in loadInterface would then find nothing.
    Q_INIT_RESOURCE(tokiwaza);
}

// The name list starts empty but not null; null is kept for the state after releaseData, when the
// start list counts no rows.
MainCtrl::MainCtrl() : m_UpdateFontArray(std::make_unique<std::vector<std::string>>()) {
    initResources();
}

MainCtrl::~MainCtrl() {
    // A worker may still be in its last pause; it touches this object until
    // it ends.
    while (m_workerCount.load() != 0) {
        // A worker may be blocked in performStep until this thread carries out its step. Steps lie
        // either with the installed runner or in Qt's event queue, so each round serves both;
        // merely waiting for the count to fall would deadlock.
        if (m_stepRunner != nullptr) {
            m_stepRunner->runPending();
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Comes after the wait because the update worker holds a reference to the font list of the
    // controller released here.
    releaseData();
}

// --- Life cycle -----------------------------------------------------------------

template <class Window, class Form>
Window* MainCtrl::addWindow(Form& form) {
    auto window = std::make_unique<Window>();
    form.setupUi(window.get());
    // Taken before the move empties the smart pointer. The address stays valid when m_windows
    // grows, since the vector moves the owning pointers and not the windows.
    Window* added = window.get();
    m_windows.push_back(std::move(window));
    return added;
}

template <class Form>
WizardWindow* MainCtrl::addWizardWindow(Form& form, void (MainCtrl::*cancel)()) {
    WizardWindow* window = addWindow<WizardWindow>(form);
    connect(form.cancelButton, &QPushButton::clicked, this, cancel);
    connect(window, &WizardWindow::cancelRequested, this, cancel);
    return window;
}

void MainCtrl::loadInterface() {
    // Before the windows are made: their texts are translated as they are.
    WizardLanguage::install();
    const QIcon icon(QStringLiteral(":/icons/tokiwaza-update.svg"));
    // A repeated load destroys the earlier windows together with their child widgets; all r_
    // fields are therefore set anew below.
    m_windows.clear();

    // The wizard's windows in order; Cancel and closing a window are one.
    Ui::StartWindow startUi;
    r_startWindow = addWizardWindow(startUi, &MainCtrl::startWindowCancelButton);
    // The form object is local and only points to widgets. These belong to the window, so the
    // copied pointers hold for as long as m_windows keeps it.
    r_updateList = startUi.updateList;
    connect(startUi.nextButton, &QPushButton::clicked, this, &MainCtrl::startWindowNextButton);

    Ui::SearchWindow searchUi;
    r_searchWindow = addWizardWindow(searchUi, &MainCtrl::searchWindowCancelButton);
    r_waitMessage = searchUi.waitMessage;

    Ui::FontListWindow fontListUi;
    r_fontListWindow = addWizardWindow(fontListUi, &MainCtrl::fontListWindowCancelButton);
    r_searchFontList = fontListUi.searchFontList;
    connect(fontListUi.enterButton, &QPushButton::clicked, this,
            &MainCtrl::fontListWindowEnterButton);

    Ui::ProgressWindow progressUi;
    r_progressWindow = addWizardWindow(progressUi, &MainCtrl::progressWindowCancelButton);
    r_progressMessage1 = progressUi.progressMessage1;
    r_progressBar1 = progressUi.progressBar1;
    r_percent1 = progressUi.percent1;
    r_progressMessage2 = progressUi.progressMessage2;
    r_progressBar2 = progressUi.progressBar2;
    r_percent2 = progressUi.percent2;

    Ui::EndWindow endUi;
    r_endWindow = addWizardWindow(endUi, &MainCtrl::endWindowCancelButton);
    r_endMessage = endUi.endMessage;
    connect(endUi.enterButton, &QPushButton::clicked, this, &MainCtrl::endWindowEnterButton);

    // The question and message windows end a modal loop with a code; a
    // close or Escape ends it with 0, which counts as no.
    Ui::AskMessageWindow askUi;
    r_AskMessageWindow = addWindow<QDialog>(askUi);
    r_AskMessageText = askUi.askMessageText;
    r_AskMessageDetail = askUi.askMessageDetail;
    r_AskOKButton = askUi.askOKButton;
    r_AskCancelButton = askUi.askCancelButton;
    askUi.iconLabel->setPixmap(icon.pixmap(48, 48));
    connect(r_AskOKButton, &QPushButton::clicked, this, &MainCtrl::askMessageOK);
    connect(r_AskCancelButton, &QPushButton::clicked, this, &MainCtrl::askMessageCancel);

    Ui::MessageWindow messageUi;
    r_MessageWindow = addWindow<QDialog>(messageUi);
    r_MessageText = messageUi.messageText;
    r_OKButton = messageUi.okButton;
    messageUi.iconLabel->setPixmap(icon.pixmap(48, 48));
    connect(r_OKButton, &QPushButton::clicked, this, &MainCtrl::messageOK);

    for (const auto& window : m_windows) {
        window->setWindowIcon(icon);
    }

    // The start window's list is there from the start; the found list is
    // first asked for once the search has returned (reloadData).
    m_updateListSource = new TableDataSource(this, r_updateList);
    r_updateList->setModel(m_updateListSource);
    // The start window shows its three names whole, without scrolling.
    r_updateList->setFixedHeight(r_updateList->horizontalHeader()->sizeHint().height() +
                                 static_cast<int>(std::size(szJPUpdateFont)) *
                                     r_updateList->verticalHeader()->defaultSectionSize() +
                                 2 * r_updateList->frameWidth());
    m_searchFontListSource = new TableDataSource(this, r_searchFontList);
}

// Appends to the name list, so a second call would show each name twice.
void MainCtrl::awakeFromNib() {
    for (const char(&record)[255] : szJPUpdateFont) {
        // The view spans the whole 255-byte record, zeros after the name included. A record for
        // which the codec gives no value is left out of the list.
        const std::optional<std::string> name =
            TextCodec::stringWithUTF8String(std::string_view(record, sizeof record));
        if (name && m_UpdateFontArray) {
            m_UpdateFontArray->push_back(*name);
        }
    }
    reloadData(r_updateList);

    if (isFontBookRunning()) {
        // Blocks until the question window is dismissed. Its answer is dropped, so either button
        // leads to the quit below.
        alertErrorMessage(WizardLanguage::text(wizardtext::kFontBookMessage).c_str());
        terminate();
        return;
    }
    center(r_startWindow);
    makeKeyAndOrderFront(r_startWindow);
}

// Runs again in the destructor after a quit by button, so it has to bear repeated calls.
void MainCtrl::releaseData() {
    m_UpdateFontArray.reset();
    FontCheckCtrl::releaseFontCheckCtrl();
}

void MainCtrl::terminate() {
    for (const auto& window : m_windows) {
        window->hide();
    }
    // Set before the signal, so that a directly connected slot already sees isTerminated() as
    // true. The windows are only hidden, not destroyed, because the call may come from a button
    // inside one of them.
    m_bTerminated = true;
    emit applicationTerminated();
}

std::vector<QWidget*> MainCtrl::windows() const {
    std::vector<QWidget*> windows;
    for (const auto& window : m_windows) {
        windows.push_back(window.get());
    }
    return windows;
}

// The loop covers the question and message windows too, so a dialog still open also counts as
// visible.
bool MainCtrl::isAnyWizardWindowVisible() const {
    for (const auto& window : m_windows) {
        if (window->isVisible()) {
            return true;
        }
    }
    return false;
}

// --- Lists ------------------------------------------------------------------------

int32_t MainCtrl::numberOfRowsInTableView(const QTableView* tableView) const {
    // Before loadInterface the r_ fields are null as well; without this test a null view would
    // match r_updateList and get its row count.
    if (tableView == nullptr) {
        return 0;
    }
    if (tableView == r_updateList) {
        return m_UpdateFontArray ? static_cast<int32_t>(m_UpdateFontArray->size()) : 0;
    }
    if (tableView == r_searchFontList) {
        return static_cast<int32_t>(FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray().size());
    }
    return 0;
}

// Gives a copy of the name, or nothing for an unknown view, a foreign column or a row outside the
// list: with three names, row 2 gives the third and row 3 gives nothing.
std::optional<std::string> MainCtrl::tableViewObjectValueForTableColumnRow(
    const QTableView* tableView, const TableColumn& column, int32_t row) const {
    if (tableView == nullptr || row < 0) {
        return std::nullopt;
    }
    if (tableView == r_updateList) {
        if (!m_UpdateFontArray || column.identifier != kUpdateListIdentifier ||
            static_cast<size_t>(row) >= m_UpdateFontArray->size()) {
            return std::nullopt;
        }
        return (*m_UpdateFontArray)[static_cast<size_t>(row)];
    }
    if (tableView == r_searchFontList) {
        const std::vector<std::string>& fonts =
            FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray();
        if (fonts.empty() || column.identifier != kSearchFontListIdentifier ||
            static_cast<size_t>(row) >= fonts.size()) {
            return std::nullopt;
        }
        return fonts[static_cast<size_t>(row)];
    }
    return std::nullopt;
}

void MainCtrl::reloadData(QTableView* tableView) {
    if (tableView == r_updateList) {
        m_updateListSource->reloadData();
    } else if (tableView == r_searchFontList) {
        // Attaching the model makes the view read its rows, so the first call needs no reload;
        // later calls find the model in place and refresh it.
        if (tableView->model() == nullptr) {
            tableView->setModel(m_searchFontListSource);
        } else {
            m_searchFontListSource->reloadData();
        }
    }
    // Draws at once instead of waiting for the event loop's next paint.
    tableView->repaint();
}

// --- Windows ----------------------------------------------------------------------

void MainCtrl::makeKeyAndOrderFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void MainCtrl::orderOut(QWidget* window) {
    window->hide();
}

void MainCtrl::center(QWidget* window) {
    window->adjustSize();
    // Wrapped texts: the height that the window's actual width needs.
    if (window->hasHeightForWidth()) {
        const int height = window->heightForWidth(window->width());
        if (height > 0) {
            window->resize(window->width(), height);
        }
    }
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        // Without a screen the window keeps its new size and its position is left alone.
        return;
    }
    // The frame includes the title bar, and move() also places the frame's corner, so both sides
    // use the same measure. A 600 by 400 frame on an available area of 1920 by 1040 at the origin
    // has its corner put at (660, 320).
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

// --- Buttons ----------------------------------------------------------------------

void MainCtrl::startWindowNextButton() {
    moveOn(r_startWindow, r_searchWindow);
    // Started after the window change, so that its reports land in a window already shown.
    startWorker(&MainCtrl::searchFontThread);
}

void MainCtrl::startWindowCancelButton() {
    quitWhenConfirmed();
}

void MainCtrl::searchWindowCancelButton() {
    // Must not wait for the worker, whose steps need this thread. progressFontCallBack finds the
    // flag at the next reported folder and asks there; a no lowers it again.
    SetbWaitAbort(true);
}

void MainCtrl::fontListWindowEnterButton() {
    // With nothing to update no worker starts, and the user stays at the font list once the
    // message is dismissed.
    if (FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray().empty()) {
        alertErrorMessage(WizardLanguage::text(wizardtext::kNoFontsMessage).c_str());
        return;
    }
    moveOn(r_fontListWindow, r_progressWindow);
    startWorker(&MainCtrl::updateFontThread);
}

void MainCtrl::fontListWindowCancelButton() {
    quitWhenConfirmed();
}

void MainCtrl::moveOn(QWidget* from, QWidget* to) {
    orderOut(from);
    center(to);
    makeKeyAndOrderFront(to);
}

void MainCtrl::quitWhenConfirmed() {
    // A no, Escape or closing the question leaves the wizard where it was.
    if (askAlertMessage(WizardLanguage::text(wizardtext::kStopQuestion).c_str())) {
        r_startWindow->closeWindow();
        releaseData();
        terminate();
    }
}

void MainCtrl::progressWindowCancelButton() {
    // The run goes on until its next report, where updateFontCallBack finds the flag and asks.
    SetbUpdateAbort(true);
}

void MainCtrl::endWindowEnterButton() {
    releaseData();
    (void)SendAppleEventToSystemProcess(kAERestart);
    // Reached whatever the restart request returned, so the program quits even if the request
    // failed.
    terminate();
}

void MainCtrl::endWindowCancelButton() {
    releaseData();
    terminate();
}

void MainCtrl::askMessageOK() {
    // Ends the exec() in askAlertMessageWithDetail, which receives this code.
    r_AskMessageWindow->done(kAskAnswerYes);
}

void MainCtrl::askMessageCancel() {
    r_AskMessageWindow->done(kAskAnswerNo);
}

void MainCtrl::messageOK() {
    r_MessageWindow->done(kMessageDismissed);
}

// --- Dialogs ----------------------------------------------------------------------

bool MainCtrl::askAlertMessage(const char* message) {
    return askAlertMessageWithDetail(message, std::string());
}

// One window serves all questions and messages, so its texts are replaced on each call. Being a
// widget, it may be used on the interface thread alone; workers come here through performStep.
bool MainCtrl::askAlertMessageWithDetail(const char* message, const std::string& detail) {
    r_AskMessageText->setText(QString::fromUtf8(message));
    r_AskMessageDetail->setText(QString::fromStdString(detail));
    r_AskMessageDetail->setVisible(!detail.empty());
    // What a screen reader reads out when the window comes up.
    r_AskMessageWindow->setAccessibleDescription(
        detail.empty() ? r_AskMessageText->text()
                       : r_AskMessageText->text() + QLatin1Char('\n') + r_AskMessageDetail->text());
    // Comes after the texts and the detail's visibility are set, since the window's size follows
    // from them.
    center(r_AskMessageWindow);
    // Blocks the caller but keeps handling events in a nested loop, so queued worker steps can
    // still run meanwhile.
    const int code = r_AskMessageWindow->exec();
    orderOut(r_AskMessageWindow);
    return code == kAskAnswerYes;
}

// Shown in the question window with both of its buttons; which one was pressed makes no
// difference.
void MainCtrl::alertErrorMessage(const char* message) {
    (void)askAlertMessage(message);
}

void MainCtrl::alertErrorMessage2(const std::string& message) {
    (void)askAlertMessage(message.c_str());
}

void MainCtrl::alertFailureMessage(const std::string& message, const std::string& cause) {
    (void)askAlertMessageWithDetail(message.c_str(), cause);
}

void MainCtrl::alertStopErrorMessage(const char* message) {
    QMessageBox alert;
    // This alert needs none of the loaded windows; before loadInterface it simply has no title.
    alert.setWindowTitle(r_startWindow != nullptr ? r_startWindow->windowTitle() : QString());
    // By default Qt guesses the format, and text resembling markup would be rendered instead of
    // shown as written.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QString::fromUtf8(message));
    alert.setInformativeText(QString());
    alert.setStandardButtons(QMessageBox::Ok);
    alert.setDefaultButton(QMessageBox::Ok);
    alert.exec();
}

void MainCtrl::alertStopNSStringErrorMessage(const std::string& message) {
    alertStopErrorMessage(message.c_str());
}
