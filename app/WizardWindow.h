// A window of the wizard (start, search, font list, progress, end). Closing
// it from its title bar or pressing Escape does what its Cancel button
// does, instead of hiding it: a hidden wizard window would leave the
// program running with nothing on the screen.
#pragma once

#include <QDialog>

class WizardWindow : public QDialog {
    Q_OBJECT

  public:
    explicit WizardWindow(QWidget* parent = nullptr);

    // Closes the window for good (the program's own close).
    void closeWindow();

  signals:
    // The user closed the window or pressed Escape.
    void cancelRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    bool m_bClosing = false;
};
