// Renders every window of the wizard into PNG files, on the offscreen
// platform, from a real run over the fixture fonts installed in two font
// folders (the user's and the system's, which scripts/screenshots provides
// in a mount namespace of its own), in the language of the locale:
//   gui_screenshots OUTPUT-FOLDER USER-FONT-FOLDER SYSTEM-FONT-FOLDER VOLUME...
// The search walks the VOLUMEs, which hold the two font folders.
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
#include "app/WizardLanguage.h"
#include "app/WizardTexts.h"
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
    if (argc < 5) {
        std::fprintf(stderr, "usage: gui_screenshots OUTPUT-FOLDER USER-FONT-FOLDER "
                             "SYSTEM-FONT-FOLDER VOLUME...\n");
        return 64;
    }
    const std::string userFonts = argv[2];
    const std::string systemFonts = argv[3];
    const std::vector<std::string> volumes(argv + 4, argv + argc);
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
        // R in the user's fonts, M and B in the system's; the search waits
        // in the user's folder, its report shown.
        environment.setVolumes(volumes);
        std::vector<std::string> fonts;
        for (char style : {'R', 'M', 'B'}) {
            environment.addSabunFile(style);
            fonts.push_back((style == 'R' ? userFonts : systemFonts) + "/" +
                            WizardEnvironment::installedName(style));
            testfiles::copyFixture(WizardEnvironment::fixtureName(style, false), fonts.back());
        }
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
            QString::fromStdString(WizardLanguage::text(wizardtext::kNoFontsMessage)));
        ctrl->r_MessageWindow->adjustSize();
        ctrl->r_MessageWindow->show();
        save(ctrl->r_MessageWindow, "message");
        ctrl->r_MessageWindow->hide();
        button(ctrl->r_endWindow, "cancelButton")->click();
        environment.waitFor([&] { return !ctrl->isWorkerRunning(); });
        for (const std::string& font : fonts) {
            std::filesystem::remove(font);
        }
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
