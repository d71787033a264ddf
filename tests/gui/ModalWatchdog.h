// Keeps a GUI test from hanging on a modal window nobody answers: a question
// or message that stays open longer than a test's answerer would ever leave
// it fails the test and is dismissed (as a close would, which counts as no).
// Once the test has failed, every modal window is dismissed at once and
// `onFailure` runs (a test platform opens its gate), so that a worker left
// half-way ends and the test comes to its end in seconds.
//
// It looks from a timer of the interface thread, which also runs inside a
// modal loop and while the wizard waits for a worker to end.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

class ModalWatchdog : public QObject {
    Q_OBJECT

  public:
    explicit ModalWatchdog(std::function<void()> onFailure = {});

    // How long a modal window may stay open before it counts as unanswered.
    void setLimit(int milliseconds) { m_limitMs = milliseconds; }
    int dismissed() const { return m_dismissed; }

  private:
    void poll();

    std::function<void()> m_onFailure;
    QTimer m_timer;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_openFor;
    int m_limitMs = 5000;
    int m_dismissed = 0;
};
