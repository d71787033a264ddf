// The wizard's run through the privileged helper: when the found list holds
// a font this user may not replace, the whole run goes through the helper
// command (here the helper itself, started directly, or a stand-in for
// pkexec that refuses); otherwise it stays in the wizard's process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/HelperProtocol.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/support/TestBytes.h"
#include "tools/sabun/SabunWriter.h"

namespace fs = std::filesystem;

namespace {

using Answer = QuestionAnswerer::Answer;

const std::string kStopQuestion =
    "フォントの改訂をを中止します。\n\n中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。";
const std::string kCancelled = "Tokiwaza R/M/Bの改訂を中止しました。";
const std::string kDismissed =
    "管理者の認証が行われなかったため、フォントは改訂されていません。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。";
const std::string kNotAuthorized =
    "管理者の権限での改訂が認められなかったため、フォントは改訂されていません。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。";
const std::string kNotStarted =
    "管理者の権限で改訂するためのプログラム\uFF08pkexec\uFF09を起動できなかったため、"
    "フォントは改訂されていません。\nTokiwaza R/M/Bの改訂を中止しました。";
const std::string kHelperEnded =
    "管理者の権限で改訂するプログラムが途中で終了しました。\n"
    "改訂を終えたフォントは新しい版に、それ以外のフォントは元のままです。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。";

constexpr uint32_t kOlderRevision = 0x00010000;  // 1.000
constexpr uint32_t kNewerRevision = 72090;       // 1.100

std::atomic<int> gRunCount{0};

QPushButton* button(QWidget* window, const char* name) {
    return window->findChild<QPushButton*>(name);
}

// A wizard over three fonts of a stem unique to the test, with a copy of the
// helper beside the wizard's program: the helper's own search walks the real
// volumes and its catalogue matches only these fonts. The font M may not be
// replaced by the wizard's process.
class HelperWizard {
  public:
    HelperWizard()
        : m_stem("K-FNT-HelperTest" + std::to_string(::getpid()) + "g" +
                 std::to_string(gRunCount.fetch_add(1))) {
        fs::copy_file(TOKIWAZA_REVISE_PATH, helperPath());
        fs::permissions(helperPath(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        for (char style : {'R', 'M', 'B'}) {
            std::string error;
            const std::string sabun = environment.hostFolder() + "/" + m_stem + "-" + style + ".dat";
            if (!SabunWriter::writeWholeTables(
                    testfiles::fixturePath(WizardEnvironment::fixtureName(style, false)),
                    testfiles::fixturePath(WizardEnvironment::fixtureName(style, true)), sabun,
                    error)) {
                throw std::runtime_error(error);
            }
            fonts.push_back(fontPath(style));
            testfiles::copyFixture(WizardEnvironment::fixtureName(style, false), fonts.back());
        }
        environment.platform().fail(PlatformOp::IsDeletableFileIn, m_stem + "-M.otf", EACCES);
    }

    std::string helperPath() const { return environment.root() + "/app/tokiwaza-revise"; }
    std::string fontPath(char style) const {
        return environment.volume(1) + "/Fonts/" + m_stem + "-" + style + ".otf";
    }

    // Starts the wizard with `command` as its helper command and runs the
    // search up to the font list.
    void start(std::vector<std::string> command) {
        ctrl = environment.startWizard();
        ctrl->setHelperCommand(std::move(command));
        answerer = std::make_unique<QuestionAnswerer>(*ctrl);
        button(ctrl->r_startWindow, "nextButton")->click();
        ASSERT_TRUE(environment.waitFor([this] { return ctrl->r_fontListWindow->isVisible(); }));
        ASSERT_EQ(FontCheckCtrl::getFontCheckCtrl()->getUpdateFontArray().size(), 3u);
    }
    std::vector<std::string> directCommand() const { return {helperPath(), "--serve"}; }
    // A stand-in for pkexec (named so) that runs `script` with the helper's
    // command line as its arguments; `mode` its permissions.
    std::string standInPkexec(const std::string& script, fs::perms mode = fs::perms::owner_all) {
        const std::string folder = environment.root() + "/standin" + std::to_string(m_standIns++);
        testfiles::makeFolders(folder);
        const std::string path = folder + "/pkexec";
        const std::string text = "#!/bin/sh\n" + script + "\n";
        testfiles::writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        fs::permissions(path, mode);
        return path;
    }
    void enter() { button(ctrl->r_fontListWindow, "enterButton")->click(); }
    void waitForTheEnd() {
        ASSERT_TRUE(environment.waitFor(
            [this] { return ctrl->isTerminated() || ctrl->r_endWindow->isVisible(); }, 120000));
        ASSERT_TRUE(environment.waitFor([this] { return !ctrl->isWorkerRunning(); }));
    }
    std::vector<uint32_t> revisions() const {
        std::vector<uint32_t> out;
        for (const std::string& font : fonts) {
            out.push_back(WizardEnvironment::fontRevision(font));
        }
        return out;
    }
    // The running helper's process id; -1 when none runs.
    int helperProcess() const {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == helperPath()) {
                return std::stoi(entry.path().filename().string());
            }
        }
        return -1;
    }

    WizardEnvironment environment;
    std::vector<std::string> fonts;
    std::unique_ptr<MainCtrl> ctrl;
    std::unique_ptr<QuestionAnswerer> answerer;

  private:
    std::string m_stem;
    int m_standIns = 0;
};

const std::vector<uint32_t> kAllOld(3, kOlderRevision);
const std::vector<uint32_t> kAllNew(3, kNewerRevision);

}  // namespace

TEST(WizardHelper, FontTheUserMayNotReplaceSendsTheWholeRunThroughTheHelper) {
    HelperWizard run;
    run.start(run.directCommand());
    int reports = 0;
    int lastOverall = -1;
    QObject::connect(run.ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int) {
        ++reports;
        lastOverall = run.ctrl->r_progressBar1->value();
    });
    run.enter();
    run.waitForTheEnd();

    EXPECT_TRUE(run.ctrl->r_endWindow->isVisible());
    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_EQ(run.revisions(), kAllNew);
    // The helper revised them: the wizard's process replaced nothing.
    EXPECT_EQ(run.environment.platform().calls(PlatformOp::RenameIn), 0);
    // Every report of the helper's run was shown, the last as 99 overall
    // (the full 100 comes after the window is hidden).
    EXPECT_GE(reports, 27);
    EXPECT_EQ(run.ctrl->r_percent1->text().toStdString(), "100 %");
    EXPECT_EQ(lastOverall, 99);
}

TEST(WizardHelper, CancelThroughTheHelperAnsweredNoThenYes) {
    HelperWizard run;
    run.start(run.directCommand());
    QPushButton* cancel = button(run.ctrl->r_progressWindow, "cancelButton");
    std::vector<int> stepWhenAsked;
    QObject::connect(run.ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int step) {
        if (run.ctrl->r_progressBar1->value() == step / 3 && (step == 20 || step == 40)) {
            cancel->click();  // first font, steps 20 and 40
        }
    });
    run.answerer->push(Answer::No, [&] { stepWhenAsked.push_back(run.ctrl->r_progressBar2->value()); });
    run.answerer->push(Answer::Yes, [&] { stepWhenAsked.push_back(run.ctrl->r_progressBar2->value()); });
    run.answerer->push(Answer::Yes);  // the cancelled message
    run.enter();
    run.waitForTheEnd();

    // Asked at the report after each Cancel, as in one process: the no lets
    // the run go on, the yes stops it before the first font is touched.
    EXPECT_EQ(run.answerer->asked(),
              (std::vector<std::string>{kStopQuestion, kStopQuestion, kCancelled}));
    EXPECT_EQ(stepWhenAsked, (std::vector<int>{20, 40}));
    EXPECT_EQ(run.revisions(), kAllOld);
    EXPECT_TRUE(run.ctrl->isTerminated());
    EXPECT_TRUE(WizardEnvironment::visibleWindows(*run.ctrl).empty());
}

// pkexec refusing, dismissed, or not there: the message, nothing changed,
// and the wizard ends as after a stopped run. The stand-ins end as pkexec
// does: 126 when the dialog is dismissed, 127 (after its message) when polkit
// refuses, whether by a rule or for a wrong password.
TEST(WizardHelper, HelperThatDoesNotStartShowsWhyAndChangesNothing) {
    enum class Command { Shell126, Shell127, Dismissed, Refused, Missing, NotExecutable, NoHelper };
    struct Case {
        const char* name;
        Command command;
        std::string message;
    };
    const Case cases[] = {
        {"exit 126", Command::Shell126, kDismissed},
        {"exit 127", Command::Shell127, kNotAuthorized},
        {"dialog dismissed", Command::Dismissed, kDismissed},
        {"not authorised", Command::Refused, kNotAuthorized},
        {"pkexec missing", Command::Missing, kNotStarted},
        {"pkexec not executable", Command::NotExecutable, kNotStarted},
        // pkexec would end with the 127 of a refusal: found before it starts.
        {"helper missing", Command::NoHelper, kNotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperWizard run;
        const std::string helper = run.helperPath();
        const std::string refuse =
            "echo 'Error executing command as another user: Not authorized' >&2; exit 127";
        std::vector<std::string> command;
        switch (c.command) {
            case Command::Shell126:
                command = {"/bin/sh", "-c", "exit 126"};
                break;
            case Command::Shell127:
                command = {"/bin/sh", "-c", "exit 127"};
                break;
            case Command::Dismissed:
                command = {run.standInPkexec(
                               "echo 'Error executing command as another user: Request "
                               "dismissed' >&2; exit 126"),
                           helper, "--serve"};
                break;
            case Command::Refused:
                command = {run.standInPkexec(refuse), helper, "--serve"};
                break;
            case Command::Missing:
                command = {"/nonexistent/pkexec", helper, "--serve"};
                break;
            case Command::NotExecutable:
                command = {run.standInPkexec("exec \"$@\"", fs::perms::owner_read |
                                                                 fs::perms::owner_write),
                           helper, "--serve"};
                break;
            case Command::NoHelper:
                command = {run.standInPkexec(refuse), helper + "-missing", "--serve"};
                break;
        }
        run.start(command);
        run.answerer->push(Answer::Yes);
        run.enter();
        run.waitForTheEnd();
        EXPECT_EQ(run.answerer->asked(), std::vector<std::string>{c.message});
        EXPECT_EQ(run.revisions(), kAllOld);
        EXPECT_TRUE(run.ctrl->isTerminated());
        EXPECT_FALSE(run.ctrl->r_endWindow->isVisible());
        EXPECT_EQ(gFontCheckCtrlInstance.load(), nullptr);
    }
}

// A pkexec that lets the helper run: the run is the helper's, as when the
// helper is started directly.
TEST(WizardHelper, AuthorisedPkexecRunsTheHelper) {
    HelperWizard run;
    run.start({run.standInPkexec("exec \"$@\""), run.helperPath(), "--serve"});
    run.enter();
    run.waitForTheEnd();
    EXPECT_TRUE(run.ctrl->r_endWindow->isVisible());
    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_EQ(run.revisions(), kAllNew);
}

TEST(WizardHelper, HelperKilledMidRunShowsTheFailure) {
    HelperWizard run;
    run.start(run.directCommand());
    bool bKilled = false;
    QObject::connect(run.ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int step) {
        // The helper waits for the answer to this report while it is killed.
        if (!bKilled && step == 55) {
            const int pid = run.helperProcess();
            ASSERT_GT(pid, 0);
            ::kill(pid, SIGKILL);
            bKilled = true;
        }
    });
    run.answerer->push(Answer::Yes);
    run.enter();
    run.waitForTheEnd();
    EXPECT_TRUE(bKilled);
    EXPECT_EQ(run.answerer->asked(), std::vector<std::string>{kHelperEnded});
    EXPECT_EQ(run.revisions(), kAllOld);
    EXPECT_TRUE(run.ctrl->isTerminated());
    EXPECT_TRUE(WizardEnvironment::visibleWindows(*run.ctrl).empty());
}

// A helper of the first release sends its reports as finished texts,
// without ids: the progress window shows them as they came.
TEST(WizardHelper, ReportOfAnEarlierHelperIsShownAsItCame) {
    HelperWizard run;
    const HelperProtocol::Report report{17, 50, run.fontPath('R') + "の改訂をしています。",
                                        "旧版の補助プログラムの報告です。", std::nullopt,
                                        std::nullopt};
    HelperProtocol::Result result;
    std::vector<uint8_t> frames;
    const auto addFrame = [&frames](uint8_t type, const std::vector<uint8_t>& payload) {
        frames.push_back(type);
        for (int shift = 24; shift >= 0; shift -= 8) {
            frames.push_back(static_cast<uint8_t>(payload.size() >> shift));
        }
        frames.insert(frames.end(), payload.begin(), payload.end());
    };
    addFrame(HelperProtocol::kHello, HelperProtocol::encodeHello());
    addFrame(HelperProtocol::kReport, HelperProtocol::encodeReport(report));
    addFrame(HelperProtocol::kDone, HelperProtocol::encodeResult(result));
    const std::string said = run.environment.root() + "/said";
    testfiles::writeBytes(said, frames);
    run.start({run.standInPkexec("cat '" + said + "' && exec cat >/dev/null"), run.helperPath(),
               "--serve"});
    std::vector<std::string> shown;
    QObject::connect(run.ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int) {
        shown = {run.ctrl->r_progressMessage1->text().toStdString(),
                 run.ctrl->r_progressMessage2->text().toStdString()};
    });
    run.enter();
    run.waitForTheEnd();
    EXPECT_EQ(shown, (std::vector<std::string>{report.message1, report.message2}));
    EXPECT_TRUE(run.ctrl->r_endWindow->isVisible());
}

TEST(WizardHelper, FontsTheUserMayReplaceStayInTheWizardsProcess) {
    HelperWizard run;
    run.environment.platform().clearFailures();
    // A helper command that would refuse: it is never started.
    run.start({"/bin/sh", "-c", "exit 126"});
    run.enter();
    run.waitForTheEnd();
    EXPECT_TRUE(run.ctrl->r_endWindow->isVisible());
    EXPECT_TRUE(run.answerer->asked().empty());
    EXPECT_EQ(run.revisions(), kAllNew);
    EXPECT_EQ(run.environment.platform().calls(PlatformOp::RenameIn), 3);
}

// The helper's failure comes with its cause, shown under the message as for
// a run in the wizard's own process: here a damaged table of the font M.
TEST(WizardHelper, TheHelpersFailureShowsItsCauseUnderTheMessage) {
    HelperWizard run;
    const std::string font = run.fonts[1];
    testbytes::Bytes bytes = testfiles::readBytes(font);
    uint32_t offset = 0;
    uint32_t length = 0;
    ASSERT_TRUE(testbytes::findTable(bytes, "GPOS", offset, length));
    bytes[offset + length / 2] ^= 0xFF;
    testfiles::writeBytes(font, bytes);
    int entry = -1;
    const std::vector<_TableList> entries = testbytes::directory(bytes);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (testbytes::tagOf(entries[i]) == "GPOS") {
            entry = static_cast<int>(i);
        }
    }
    run.start(run.directCommand());
    run.answerer->push(Answer::Yes);
    run.enter();
    run.waitForTheEnd();
    EXPECT_EQ(run.answerer->asked(),
              std::vector<std::string>{"改訂元\uFF08" + font + "\uFF09ファイルの読み込みに失敗しました。"});
    EXPECT_EQ(run.answerer->details(),
              std::vector<std::string>{font + "を改訂できません\uFF08テーブルのチェックサムが違います"
                                              "\uFF08フォントが壊れています\uFF09\uFF1Aディレクトリの項目 " +
                                       std::to_string(entry) + "\uFF08'GPOS'\uFF09\uFF09"});
    EXPECT_TRUE(run.ctrl->isTerminated());
}
