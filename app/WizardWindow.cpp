#include "app/WizardWindow.h"

#include <QCloseEvent>

WizardWindow::WizardWindow(QWidget* parent) : QDialog(parent) {}

void WizardWindow::closeWindow() {
    m_bClosing = true;
    close();
    m_bClosing = false;
}

void WizardWindow::closeEvent(QCloseEvent* event) {
    if (m_bClosing) {
        // Not QDialog's own close, which would reject, that is, cancel.
        event->accept();
        return;
    }
    event->ignore();
    emit cancelRequested();
}

void WizardWindow::reject() {
    emit cancelRequested();
}
