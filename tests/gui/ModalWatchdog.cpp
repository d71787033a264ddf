/*
 * Runs poll() from a 20 ms timer. Each tick compares the active modal widget with the one
 * remembered from before, restarts the clock when it differs, and dismisses the window once the
 * limit has passed or the test has failed.
 */
#include "tests/gui/ModalWatchdog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <utility>

namespace {

// Whatever the window says, for the failure message.
std::string textsOf(const QWidget* window) {
    std::string texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts += (texts.empty() ? "" : " | ") + label->text().toStdString();
        }
    }
    return texts;
}

}  // namespace

ModalWatchdog::ModalWatchdog(std::function<void()> onFailure) : m_onFailure(std::move(onFailure)) {
    connect(&m_timer, &QTimer::timeout, this, &ModalWatchdog::poll);
    m_timer.start(20);
}

void ModalWatchdog::poll() {
    const bool bFailed = ::testing::Test::HasFailure();
    if (bFailed && m_onFailure) {
        m_onFailure();
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        m_modal = nullptr;
        return;
    }
    // m_modal is a QPointer and turns null when its window is deleted, so a new window at the same
    // address still gets its full time.
    if (modal != m_modal) {
        m_modal = modal;
        m_openFor.start();
    }
    if (!bFailed && m_openFor.elapsed() < m_limitMs) {
        return;
    }
    if (!bFailed) {
        // This makes HasFailure() true, so from the next tick on m_onFailure runs and further
        // modal windows go without a wait.
        ADD_FAILURE() << "a modal window was left open with no answer for " << m_limitMs
                      << " ms: \"" << textsOf(modal) << "\"";
    }
    ++m_dismissed;
    m_modal = nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(0);
    } else {
        modal->close();
    }
}
