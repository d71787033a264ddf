// The wizard controller: the windows, lists, buttons and dialogs of the
// wizard, the search and update workers with their progress callbacks, the
// launch guard against a running Font Book and the restart request.
//
// The definitions are spread over a few files by concern:
//   MainCtrl.cpp         life cycle, lists, buttons and dialogs
//   MainCtrlWorkers.cpp  the workers, the callbacks and the progress display
//   MainCtrlSystem.cpp   the launch guard and the restart request
//
// Every operation runs on the interface thread except the workers and the
// callbacks, which hand each of their interface steps over to it and wait.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/TableDataSource.h"
#include "platform/desktop/DesktopTypes.h"

class InterfaceStepRunner;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;
class WizardWindow;

// The callbacks of the update job and of the folder search; the user data
// is the MainCtrl instance. True asks the job to stop.
bool updateFontCallBack(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                        const std::string& message2, void* userData);
bool progressFontCallBack(const std::string& folderPath, void* userData);

class MainCtrl : public QObject {
    Q_OBJECT

  public:
    // The target font names, zero-terminated UTF-8 in records of 255 bytes.
    static const char szJPUpdateFont[3][255];

    MainCtrl();
    ~MainCtrl() override;
    MainCtrl(const MainCtrl&) = delete;
    MainCtrl& operator=(const MainCtrl&) = delete;

    // --- Life cycle and lists (MainCtrl.cpp) --------------------------------
    // Loads the windows from the interface files and connects the r_ fields
    // and the button actions.
    void loadInterface();
    // Fills the start window's list, runs the launch guard, and shows the
    // start window, or the Font Book message and quits.
    void awakeFromNib();
    // Releases the name list and the discovery controller.
    void releaseData();
    int32_t numberOfRowsInTableView(const QTableView* tableView) const;
    std::optional<std::string> tableViewObjectValueForTableColumnRow(const QTableView* tableView,
                                                                     const TableColumn& column,
                                                                     int32_t row) const;

    // --- Dialogs (MainCtrl.cpp) -------------------------------------------
    // Runs the question window; true only for the affirmative button.
    bool askAlertMessage(const char* message);
    void alertErrorMessage(const char* message);
    void alertErrorMessage2(const std::string& message);
    // The message of a failed run and, under it, its cause (none when empty).
    void alertFailureMessage(const std::string& message, const std::string& cause);
    // The standard alert with one OK button.
    void alertStopErrorMessage(const char* message);
    void alertStopNSStringErrorMessage(const std::string& message);

    // --- Workers and progress (MainCtrlWorkers.cpp) -----------------------
    void searchFontThread();
    void updateFontThread();
    // The six elements of the progress window, in order; from a worker the
    // step is carried out on the interface thread.
    void updateProgress(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                        const std::string& message2);
    // The folder the search is about to enter.
    void waitFontString(const std::string& folderPath);
    bool isbWaitAbort() const { return m_bWaitAbort.load(); }
    void SetbWaitAbort(bool bAbort) { m_bWaitAbort.store(bAbort); }
    bool isbUpdateAbort() const { return m_bUpdateAbort.load(); }
    void SetbUpdateAbort(bool bAbort) { m_bUpdateAbort.store(bAbort); }

    // --- Launch guard and restart request (MainCtrlSystem.cpp) ------------
    // True when a process whose bundle is named "Font Book.app" runs.
    bool isFontBookRunning() const;
    OSErr SendAppleEventToSystemProcess(AEEventID eventID);

    // --- For tests ----------------------------------------------------------
    // Hands the workers' interface steps to `runner` (not owned) instead of
    // Qt's queue; nullptr for Qt's again. Only while no worker runs.
    void setStepRunner(InterfaceStepRunner* runner) { m_stepRunner = runner; }
    bool isWorkerRunning() const { return m_workerCount.load() != 0; }
    // The command that starts the privileged helper, in place of pkexec and
    // the helper beside the program. Only while no worker runs.
    void setHelperCommand(std::vector<std::string> command) { m_helperCommand = std::move(command); }
    // Whether the application was asked to quit.
    bool isTerminated() const { return m_bTerminated; }
    // The five wizard windows, the question window and the message window.
    std::vector<QWidget*> windows() const;

    // --- Interface elements, connected by loadInterface, not owned ---------
    WizardWindow* r_startWindow = nullptr;
    QTableView* r_updateList = nullptr;
    WizardWindow* r_searchWindow = nullptr;
    QLabel* r_waitMessage = nullptr;
    WizardWindow* r_fontListWindow = nullptr;
    QTableView* r_searchFontList = nullptr;
    WizardWindow* r_progressWindow = nullptr;
    QLabel* r_progressMessage1 = nullptr;
    QProgressBar* r_progressBar1 = nullptr;
    QLabel* r_percent1 = nullptr;
    QLabel* r_progressMessage2 = nullptr;
    QProgressBar* r_progressBar2 = nullptr;
    QLabel* r_percent2 = nullptr;
    WizardWindow* r_endWindow = nullptr;
    QLabel* r_endMessage = nullptr;
    QDialog* r_AskMessageWindow = nullptr;
    QLabel* r_AskMessageText = nullptr;
    QLabel* r_AskMessageDetail = nullptr;  // a failure's cause, under the message
    QPushButton* r_AskOKButton = nullptr;
    QPushButton* r_AskCancelButton = nullptr;
    QDialog* r_MessageWindow = nullptr;
    QLabel* r_MessageText = nullptr;
    QPushButton* r_OKButton = nullptr;

  public slots:
    void startWindowNextButton();
    void startWindowCancelButton();
    void searchWindowCancelButton();
    void fontListWindowEnterButton();
    void fontListWindowCancelButton();
    void progressWindowCancelButton();
    void endWindowEnterButton();
    void endWindowCancelButton();
    void askMessageOK();
    void askMessageCancel();
    void messageOK();

  signals:
    // The application is to quit (the platform's terminate:).
    void applicationTerminated();

  private:
    friend bool updateFontCallBack(int32_t, int32_t, const std::string&, const std::string&, void*);
    friend bool progressFontCallBack(const std::string&, void*);

    // The question window with `detail` under the message when not empty.
    bool askAlertMessageWithDetail(const char* message, const std::string& detail);
    // Quits the application: every window goes, then applicationTerminated.
    void terminate();
    // Carries `step` out on the interface thread and waits for it.
    void performStep(const std::function<void()>& step);
    // Starts a detached worker running `entry`.
    void startWorker(void (MainCtrl::*entry)());
    // A worker's check of a Cancel: with `bAbort` set, `question` is asked
    // on the interface thread; a no clears the flag and the work goes on.
    // True when the work is to stop.
    bool isStopConfirmed(std::atomic<bool>& bAbort, const char* question);
    // The next window of the wizard in place of `from`, centred and in front.
    void moveOn(QWidget* from, QWidget* to);
    // The stop question of the start and font list windows; a yes quits.
    void quitWhenConfirmed();
    // After a failed or stopped run: with no wizard window left there is
    // nothing more to do, so the program quits.
    void endStoppedRun();
    // The message for a run that ended with `code` at the font `fontPath`:
    // the update result's, or why the run through the helper did not take
    // place or broke off.
    static std::string messageForRunResult(int32_t code, const std::string& fontPath);
    bool isAnyWizardWindowVisible() const;
    void reloadData(QTableView* tableView);

    // A window made from its form and kept in m_windows; a wizard window's
    // Cancel button and its close both go to `cancel`.
    template <class Window, class Form>
    Window* addWindow(Form& form);
    template <class Form>
    WizardWindow* addWizardWindow(Form& form, void (MainCtrl::*cancel)());
    // Window operations: in front as the key window; hidden; centred.
    static void makeKeyAndOrderFront(QWidget* window);
    static void orderOut(QWidget* window);
    static void center(QWidget* window);

    std::unique_ptr<std::vector<std::string>> m_UpdateFontArray;
    std::atomic<bool> m_bWaitAbort{false};
    std::atomic<bool> m_bUpdateAbort{false};

    // The loaded windows and the models of the two lists.
    std::vector<std::unique_ptr<QWidget>> m_windows;
    TableDataSource* m_updateListSource = nullptr;
    TableDataSource* m_searchFontListSource = nullptr;

    InterfaceStepRunner* m_stepRunner = nullptr;
    std::vector<std::string> m_helperCommand;  // empty: pkexec and the helper beside the program
    std::atomic<int> m_workerCount{0};
    bool m_bTerminated = false;
};
