// Renders every window of the wizard into PNG files, on the offscreen
// platform, from a real run over the fixture fonts in a temporary folder:
//   gui_screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"

using wizardtest::button;

namespace {

QString g_folder;
int g_failures = 0;

void save(QWidget* window, const char* name) {
    QCoreApplication::processEvents();
    const QString path = g_folder + QLatin1Char('/') + QLatin1String(name) + ".png";
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

bool require(bool bCondition, const char* what) {
    if (!bCondition) {
        std::fprintf(stderr, "screenshots: %s\n", what);
        ++g_failures;
    }
    return bCondition;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_screenshots OUTPUT-FOLDER\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);

    // The same paths in the pictures every time.
    const std::string root =
        std::filesystem::temp_directory_path().string() + "/tokiwaza-screenshots";
    {
        WizardEnvironment environment(1, root);
        // The search waits in the font folder, its report shown.
        const std::vector<std::string> fonts = environment.installAll();
        environment.platform().gateReading(fonts[0]);
        auto ctrl = environment.startWizard();
        QuestionAnswerer answerer(*ctrl);
        save(ctrl->r_startWindow, "start");

        button(ctrl->r_startWindow, "nextButton")->click();
        if (require(environment.waitFor([&] { return environment.platform().isGateReached(); }),
                    "the search did not start") &&
            require(environment.waitFor([&] { return !ctrl->r_waitMessage->text().isEmpty(); }),
                    "no folder shown")) {
            save(ctrl->r_searchWindow, "search");
        }
        environment.platform().openGate();
        if (!require(environment.waitFor([&] { return ctrl->r_fontListWindow->isVisible(); }),
                     "no font list")) {
            return 1;
        }
        save(ctrl->r_fontListWindow, "fontlist");

        // The second font half done; then Cancel, answered no, for the
        // question window.
        QObject::connect(ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int step) {
            if (ctrl->r_progressBar1->value() == 51 && step == 55) {
                save(ctrl->r_progressWindow, "progress");
                button(ctrl->r_progressWindow, "cancelButton")->click();
            }
        });
        answerer.push(QuestionAnswerer::Answer::No,
                      [&] { save(ctrl->r_AskMessageWindow, "question"); });
        button(ctrl->r_fontListWindow, "enterButton")->click();
        if (!require(environment.waitFor([&] { return ctrl->r_endWindow->isVisible(); }),
                     "the run did not end in the end window")) {
            return 1;
        }
        save(ctrl->r_endWindow, "end");

        // No step of the wizard shows the message window; shown here with
        // one of its messages.
        ctrl->r_MessageText->setText(
            QString::fromUtf8("改訂対象となるフォントが存在しません。\n改訂を開始できません"));
        ctrl->r_MessageWindow->adjustSize();
        ctrl->r_MessageWindow->show();
        save(ctrl->r_MessageWindow, "message");
        ctrl->r_MessageWindow->hide();
        button(ctrl->r_endWindow, "cancelButton")->click();
        environment.waitFor([&] { return !ctrl->isWorkerRunning(); });
    }
    {
        WizardEnvironment environment(1, root);
        environment.desktop().setProcesses({FakeDesktop::Process{"/Applications/Font Book.app"}});
        auto ctrl = std::make_unique<MainCtrl>();
        ctrl->loadInterface();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(QuestionAnswerer::Answer::Yes,
                      [&] { save(ctrl->r_AskMessageWindow, "fontbook"); });
        ctrl->awakeFromNib();
    }
    return g_failures == 0 ? 0 : 1;
}
