// MainCtrl: the search and update workers, their callbacks and the progress
// display.
//
// A worker is a detached thread. Each of its interface steps (and each step
// of a callback, which runs on the worker) is carried out on the interface
// thread while the worker waits; a question and the clearing of its abort
// flag after a no form one step, so that a Cancel pressed after the answer
// is never lost.
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTableView>
#include <QThread>
#include <memory>
#include <thread>

#include "app/InterfaceStepRunner.h"
#include "app/MainCtrl.h"
#include "app/WizardLanguage.h"
#include "app/WizardTexts.h"
#include "app/WizardWindow.h"
#include "discovery/FailureText.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/HelperClient.h"
#include "discovery/UpdateResultMessage.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeManager.h"
#include "base/TextFormat.h"
#include "platform/FontCache.h"
#include "platform/Platform.h"

namespace {

constexpr double kPauseAfterFont = 0.1;
constexpr double kPauseAtRunEnd = 0.5;
constexpr double kPauseAfterSearch = 0.5;

QString percentText(int32_t percent) {
    return QString::fromStdString(TextFormat::format(wizardtext::kPercentFormat, {percent}));
}

// A progress element set and drawn at once, while the worker waits.
void show(QLabel* label, const QString& text) {
    label->setText(text);
    label->repaint();
}

void show(QProgressBar* bar, int value) {
    bar->setValue(value);
    bar->repaint();
}

}  // namespace

// --- Hand-over --------------------------------------------------------------------

void MainCtrl::performStep(const std::function<void()>& step) {
    if (m_stepRunner != nullptr) {
        m_stepRunner->perform(step);
        return;
    }
    if (QThread::currentThread() == thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(
        this, [&step] { step(); }, Qt::BlockingQueuedConnection);
}

void MainCtrl::startWorker(void (MainCtrl::*entry)()) {
    m_workerCount.fetch_add(1);
    std::thread([this, entry] {
        (this->*entry)();
        m_workerCount.fetch_sub(1);
    }).detach();
}

// --- Search -----------------------------------------------------------------------

void MainCtrl::searchFontThread() {
    FontCheckCtrl* fontCheck = FontCheckCtrl::getFontCheckCtrl();
    // A search that was stopped goes on from here like one that finished.
    fontCheck->searchOpenTypeFont(progressFontCallBack, this);
    Platform::instance().sleepSeconds(kPauseAfterSearch);
    performStep([this] {
        orderOut(r_searchWindow);
        reloadData(r_searchFontList);
        center(r_fontListWindow);
        makeKeyAndOrderFront(r_fontListWindow);
    });
}

bool MainCtrl::isStopConfirmed(std::atomic<bool>& bAbort, const char* question) {
    bool bAnswer = bAbort.load();
    if (bAnswer) {
        performStep([this, &bAbort, &bAnswer, question] {
            if (!askAlertMessage(WizardLanguage::text(question).c_str())) {
                bAbort.store(false);
                bAnswer = false;
            }
        });
    }
    return bAnswer;
}

bool progressFontCallBack(const std::string& folderPath, void* userData) {
    if (userData == nullptr) {
        return false;
    }
    MainCtrl* ctrl = static_cast<MainCtrl*>(userData);
    const bool bAnswer =
        ctrl->isStopConfirmed(ctrl->m_bWaitAbort, wizardtext::kSearchStopQuestion);
    ctrl->waitFontString(folderPath);
    return bAnswer;
}

void MainCtrl::waitFontString(const std::string& folderPath) {
    performStep([this, &folderPath] {
        show(r_waitMessage, QString::fromStdString(folderPath));
    });
}

// --- Update -----------------------------------------------------------------------

void MainCtrl::updateFontThread() {
    const std::vector<std::string>& fonts = FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray();
    int32_t code = kUpdateOK;
    std::string failedPath;
    Failure failure;
    // Whether the run that failed ran as root: the helper does.
    bool bAdministrator = true;
    if (HelperClient::isNeededFor(fonts)) {
        // A font this user may not replace: the whole run goes through the
        // privileged helper, after one authentication. Its reports come to
        // updateFontCallBack as the job's own would.
        HelperClient helper(m_helperCommand.empty()
                                ? HelperClient::commandBeside(Platform::instance().applicationPath())
                                : m_helperCommand);
        helper.setMessageRenderer(&WizardLanguage::renderer());
        const struct timespec runStart = FontCache::now();
        code = helper.run(fonts, updateFontCallBack, this);
        failedPath = helper.failedPath();
        failure = helper.failure();
        // The helper brought the system's caches up to date; the user's own
        // come from here.
        (void)FontCache::refreshAfterHelper(helper.revisedFonts(), runStart);
    } else {
        UpdateRun run(fonts, kPauseAfterFont);
        run.setMessageRenderer(&WizardLanguage::renderer());
        // Another run on the machine (the command, another wizard) goes
        // first; the progress window says that this one waits (a Cancel then
        // is asked at the job's first report).
        run.setLockWait(UpdateRun::kDefaultLockWait, [](void* userData) {
            static_cast<MainCtrl*>(userData)->updateProgress(
                0, 0, WizardLanguage::renderer().render(UpdateRun::lockWaitMessage()),
                std::string());
        }, this);
        code = run.run(updateFontCallBack, this);
        failedPath = run.failedPath();
        failure = run.failure();
        bAdministrator = Platform::instance().effectiveUserId() == 0;
        (void)FontCache::refresh(run.fontsThatCameOut(UpdateRun::Outcome::Revised));
    }

    if (code == kUpdateOK) {
        performStep([this] {
            orderOut(r_progressWindow);
            const QString full =
                QString::fromStdString(TextFormat::format(wizardtext::kFullPercentFormat, {}));
            show(r_percent1, full);
            show(r_progressBar1, 100);
            show(r_percent2, full);
            show(r_progressBar2, 100);
            r_endMessage->setText(QString::fromStdString(WizardLanguage::text(wizardtext::kEndMessage)));
            center(r_endWindow);
            makeKeyAndOrderFront(r_endWindow);
        });
    } else {
        performStep([this] { orderOut(r_progressWindow); });
        const std::string message = messageForRunResult(code, failedPath);
        // Under the message, why, in the wizard's language.
        const FailureText text(WizardLanguage::isInstalled() ? FailureText::Language::English
                                                             : FailureText::Language::Japanese,
                               FailureText::Speaker::Wizard);
        const std::string cause =
            failure.failed() ? text.cause(failure, failedPath,
                                          Platform::instance().temporaryDirectory(), bAdministrator)
                             : std::string();
        performStep([this, &message, &cause] { alertFailureMessage(message, cause); });
    }
    Platform::instance().sleepSeconds(kPauseAtRunEnd);
    if (code != kUpdateOK) {
        performStep([this] { endStoppedRun(); });
    }
}

bool updateFontCallBack(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                        const std::string& message2, void* userData) {
    if (userData == nullptr) {
        return false;
    }
    MainCtrl* ctrl = static_cast<MainCtrl*>(userData);
    const bool bAnswer = ctrl->isStopConfirmed(ctrl->m_bUpdateAbort, wizardtext::kStopQuestion);
    // The report is shown also when the run is to stop.
    ctrl->updateProgress(overallPercent, stepPercent, message1, message2);
    return bAnswer;
}

void MainCtrl::updateProgress(int32_t overallPercent, int32_t stepPercent,
                              const std::string& message1, const std::string& message2) {
    performStep([&] {
        show(r_progressMessage1, QString::fromStdString(message1));
        show(r_percent1, percentText(overallPercent));
        show(r_progressBar1, overallPercent);
        show(r_progressMessage2, QString::fromStdString(message2));
        show(r_percent2, percentText(stepPercent));
        show(r_progressBar2, stepPercent);
    });
}

void MainCtrl::endStoppedRun() {
    // There is no application menu to quit from once the message has gone.
    if (!isAnyWizardWindowVisible()) {
        releaseData();
        terminate();
    }
}

std::string MainCtrl::messageForRunResult(int32_t code, const std::string& fontPath) {
    switch (code) {
        case kHelperDismissed:
            return WizardLanguage::text(wizardtext::kHelperDismissedMessage);
        case kHelperNotAuthorized:
            return WizardLanguage::text(wizardtext::kHelperNotAuthorizedMessage);
        case kHelperNotStarted:
            return WizardLanguage::text(wizardtext::kHelperNotStartedMessage);
        case kHelperFailed:
            return WizardLanguage::text(wizardtext::kHelperFailedMessage);
        default:
            return UpdateResultMessage::messageForUpdateResult(code, fontPath,
                                                               &WizardLanguage::renderer());
    }
}
