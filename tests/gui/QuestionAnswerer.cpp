/*
 * Polls for the wizard's question window from a 2 ms timer, which keeps firing inside a nested
 * event loop, so a question can be answered while the code that asked it still waits. A poll that
 * finds the window visible records its texts, then uses up one planned answer.
 */
#include "tests/gui/QuestionAnswerer.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/MainCtrl.h"

QuestionAnswerer::QuestionAnswerer(MainCtrl& ctrl) : m_ctrl(ctrl) {
    connect(&m_timer, &QTimer::timeout, this, &QuestionAnswerer::poll);
    m_timer.start(2);
}

void QuestionAnswerer::push(Answer answer, std::function<void()> beforeAnswer) {
    m_planned.push_back(Planned{answer, std::move(beforeAnswer)});
}

void QuestionAnswerer::poll() {
    QDialog* window = m_ctrl.r_AskMessageWindow;
    if (window == nullptr || !window->isVisible()) {
        return;
    }
    m_asked.push_back(m_ctrl.r_AskMessageText->text().toStdString());
    // A hidden detail line still adds an empty entry, so details and asked texts share the same
    // index.
    m_details.push_back(m_ctrl.r_AskMessageDetail->isVisibleTo(window)
                            ? m_ctrl.r_AskMessageDetail->text().toStdString()
                            : std::string());
    // With nothing planned, No stands, so an unforeseen question is still closed and only counted.
    Planned planned{Answer::No, {}};
    if (m_planned.empty()) {
        ++m_unexpected;
    } else {
        planned = std::move(m_planned.front());
        m_planned.pop_front();
    }
    if (planned.beforeAnswer) {
        planned.beforeAnswer();
    }
    switch (planned.answer) {
        case Answer::Yes:
            m_ctrl.r_AskOKButton->click();
            break;
        case Answer::No:
            m_ctrl.r_AskCancelButton->click();
            break;
        case Answer::Close:
            window->close();
            break;
        case Answer::Escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
    }
}
