// Answers the wizard's question window the way a user would, by pressing
// its buttons, closing it or pressing Escape, in the order the test gives.
// Records the text of every question and message shown.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class MainCtrl;

class QuestionAnswerer : public QObject {
    Q_OBJECT

  public:
    enum class Answer { Yes, No, Close, Escape };

    explicit QuestionAnswerer(MainCtrl& ctrl);

    // The next question gets `answer`; `beforeAnswer` runs while the
    // question is shown, just before the answer.
    void push(Answer answer, std::function<void()> beforeAnswer = {});
    // The texts shown in the question window so far, in order.
    const std::vector<std::string>& asked() const { return m_asked; }
    // The line under each of them (a failure's cause); empty when hidden.
    const std::vector<std::string>& details() const { return m_details; }
    // Questions shown with no answer left (they were answered no).
    int unexpected() const { return m_unexpected; }

  private:
    void poll();

    struct Planned {
        Answer answer;
        std::function<void()> beforeAnswer;
    };

    MainCtrl& m_ctrl;
    QTimer m_timer;
    std::deque<Planned> m_planned;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_details;
    int m_unexpected = 0;
};
