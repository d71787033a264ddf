// The wizard's language: English when the user's interface languages put
// another language than Japanese first, and otherwise (Japanese, C, POSIX)
// exactly the program's own Japanese texts. The whole wizard is run again
// in a child of this test program under each locale, and every text it
// shows is compared.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "app/MainCtrl.h"
#include "app/WizardLanguage.h"
#include "app/WizardWindow.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/gui/WizardTexts.h"

namespace {

using Answer = QuestionAnswerer::Answer;
using namespace wizardtest;

constexpr const char* kTextsFileVariable = "WIZARD_LANGUAGE_TEXTS";

// Every text the wizard shows on the way through its windows, with the
// environment's folder written as ROOT, each once, in the order first seen.
class TextCollector {
  public:
    void add(const QString& text, const std::string& root) {
        std::string value = text.toStdString();
        for (size_t at = value.find(root); !root.empty() && at != std::string::npos;
             at = value.find(root)) {
            value.replace(at, root.size(), "ROOT");
        }
        if (!value.empty() && std::find(texts.begin(), texts.end(), value) == texts.end()) {
            texts.push_back(value);
        }
    }
    // The titles, labels, buttons, accessible texts, list headers and rows
    // of every window.
    void addWindows(const MainCtrl& ctrl, const std::string& root) {
        for (QWidget* window : ctrl.windows()) {
            std::vector<QWidget*> widgets{window};
            for (QWidget* child : window->findChildren<QWidget*>()) {
                widgets.push_back(child);
            }
            for (QWidget* widget : widgets) {
                add(widget->windowTitle(), root);
                add(widget->accessibleName(), root);
                add(widget->accessibleDescription(), root);
                if (auto* label = qobject_cast<QLabel*>(widget)) {
                    add(label->text(), root);
                } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                    add(button->text(), root);
                } else if (auto* view = qobject_cast<QTableView*>(widget)) {
                    QAbstractItemModel* model = view->model();
                    if (model == nullptr) {
                        continue;
                    }
                    add(model->headerData(0, Qt::Horizontal).toString(), root);
                    for (int row = 0; row < model->rowCount(); ++row) {
                        const QModelIndex index = model->index(row, 0);
                        add(model->data(index).toString(), root);
                        add(model->data(index, Qt::AccessibleDescriptionRole).toString(), root);
                    }
                }
            }
        }
    }

    std::vector<std::string> texts;
};

// One run through every window: the stop question, the search, the font
// list, the progress window's reports, the end window; then a run that
// fails at its sabun file, the runs through a helper that do not take
// place, the Font Book message, and the message for an empty found list.
std::vector<std::string> collectTexts() {
    TextCollector collector;
    {
        WizardEnvironment environment;
        environment.installAll();
        const std::string root = environment.root();
        auto ctrl = environment.startWizard();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(Answer::No);
        button(ctrl->r_startWindow, "cancelButton")->click();
        EXPECT_TRUE(environment.waitFor([&] { return answerer.asked().size() == 1; }));
        QObject::connect(ctrl->r_progressBar2, &QProgressBar::valueChanged, [&](int) {
            collector.add(ctrl->r_progressMessage1->text(), root);
            collector.add(ctrl->r_progressMessage2->text(), root);
        });
        button(ctrl->r_startWindow, "nextButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->r_fontListWindow->isVisible() && !ctrl->isWorkerRunning(); }));
        button(ctrl->r_fontListWindow, "enterButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->r_endWindow->isVisible() && !ctrl->isWorkerRunning(); }));
        collector.addWindows(*ctrl, root);
        for (const std::string& asked : answerer.asked()) {
            collector.add(QString::fromStdString(asked), root);
        }
        button(ctrl->r_endWindow, "cancelButton")->click();
    }
    {
        WizardEnvironment environment;
        environment.addBrokenSabunFile('R');
        environment.installFont('R', "vol1");
        auto ctrl = environment.startWizard();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(Answer::Yes);
        button(ctrl->r_startWindow, "nextButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->r_fontListWindow->isVisible() && !ctrl->isWorkerRunning(); }));
        button(ctrl->r_fontListWindow, "enterButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->isTerminated() && !ctrl->isWorkerRunning(); }));
        answerer.push(Answer::Yes);
        EXPECT_EQ(answerer.asked().size(), 1u);
        for (const std::string& asked : answerer.asked()) {
            collector.add(QString::fromStdString(asked), environment.root());
        }
    }
    // The messages of a run through the privileged helper that did not
    // take place or broke off: dismissed, refused, not started, ended.
    const std::vector<std::vector<std::string>> helperCommands = {
        {"/bin/sh", "-c", "exit 126"},
        {"/bin/sh", "-c", "exit 127"},
        {"/nonexistent/pkexec", "/nonexistent/tokiwaza-revise", "--serve"},
        {"/bin/sh", "-c", "exit 0"},
    };
    for (const std::vector<std::string>& command : helperCommands) {
        WizardEnvironment environment;
        environment.addSabunFile('R');
        environment.installFont('R', "vol1");
        environment.platform().fail(PlatformOp::IsDeletableFileIn,
                                    WizardEnvironment::installedName('R'), EACCES);
        auto ctrl = environment.startWizard();
        ctrl->setHelperCommand(command);
        QuestionAnswerer answerer(*ctrl);
        answerer.push(Answer::Yes);
        button(ctrl->r_startWindow, "nextButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->r_fontListWindow->isVisible() && !ctrl->isWorkerRunning(); }));
        button(ctrl->r_fontListWindow, "enterButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->isTerminated() && !ctrl->isWorkerRunning(); }));
        EXPECT_EQ(answerer.asked().size(), 1u);
        for (const std::string& asked : answerer.asked()) {
            collector.add(QString::fromStdString(asked), environment.root());
        }
    }
    {
        // Font Book running: its message, and the wizard quits.
        WizardEnvironment environment;
        environment.desktop().setProcesses({FakeDesktop::Process{"/Applications/Font Book.app"}});
        auto ctrl = std::make_unique<MainCtrl>();
        ctrl->loadInterface();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(Answer::Yes);
        ctrl->awakeFromNib();
        EXPECT_EQ(answerer.asked().size(), 1u);
        for (const std::string& asked : answerer.asked()) {
            collector.add(QString::fromStdString(asked), environment.root());
        }
    }
    {
        WizardEnvironment environment;
        auto ctrl = environment.startWizard();
        QuestionAnswerer answerer(*ctrl);
        answerer.push(Answer::Yes);
        button(ctrl->r_startWindow, "nextButton")->click();
        EXPECT_TRUE(environment.waitFor(
            [&] { return ctrl->r_fontListWindow->isVisible() && !ctrl->isWorkerRunning(); }));
        button(ctrl->r_fontListWindow, "enterButton")->click();
        EXPECT_TRUE(environment.waitFor([&] { return answerer.asked().size() == 1; }));
        collector.add(QString::fromStdString(answerer.asked().front()), environment.root());
    }
    return collector.texts;
}

// The texts of collectTexts() as the wizard shows them in a child of this
// program under `lang` (no other locale variable set).
std::vector<std::string> textsUnder(const char* lang) {
    TempDir folder;
    const std::string out = folder / "texts";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    environment.insert(QString::fromLatin1(kTextsFileVariable), QString::fromStdString(out));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--keep-locale"),
                 QStringLiteral("--gtest_filter=WizardLanguage.DISABLED_CollectTexts"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the wizard under " << lang << " did not end";
        return {};
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << lang << ": " << child.readAllStandardOutput().toStdString();
    std::vector<std::string> texts;
    const std::vector<uint8_t> bytes = testfiles::readBytes(out);
    std::string text;
    for (uint8_t byte : bytes) {
        if (byte == 0) {
            texts.push_back(text);
            text.clear();
        } else {
            text.push_back(static_cast<char>(byte));
        }
    }
    return texts;
}

// Hiragana, katakana, the CJK ideographs and the full-width forms.
bool hasJapanese(const std::string& text) {
    const std::u32string wide = QString::fromStdString(text).toStdU32String();
    return std::any_of(wide.begin(), wide.end(), [](char32_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
               (c >= 0xFF00 && c <= 0xFFEF);
    });
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

// Run by textsUnder() in a child: writes what it collected to the file the
// parent names.
TEST(WizardLanguage, DISABLED_CollectTexts) {
    const char* out = std::getenv(kTextsFileVariable);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> bytes;
    for (const std::string& text : collectTexts()) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    testfiles::writeBytes(out, bytes);
}

TEST(WizardLanguage, TranslationOnlyWhenAnotherLanguageThanJapaneseComesFirst) {
    struct Case {
        const char* locale;
        QStringList languages;
        bool bWanted;
    };
    const Case cases[] = {
        {"en_US", {"en-US", "en-Latn-US", "en"}, true},
        {"de_DE", {"de-DE", "de"}, true},
        // LANGUAGE=en:ja under a Japanese LANG: English comes first.
        {"en_US", {"en", "en-US", "ja", "ja-JP"}, true},
        {"ja_JP", {"ja-JP", "ja-Jpan-JP", "ja"}, false},
        // LC_MESSAGES=ja_JP.UTF-8 under an English LANG.
        {"ja_JP", {"ja-JP", "ja"}, false},
        {"ja_JP", {"ja_JP"}, false},
        {"C", {"C"}, false},
        // LANGUAGE is not looked at under C, as for every program.
        {"C", {"en", "en-US"}, false},
        {"POSIX", {"POSIX"}, false},
        {"en_US", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.languages.join(',').toStdString());
        EXPECT_EQ(WizardLanguage::isTranslationWanted(QString::fromLatin1(c.locale), c.languages),
                  c.bWanted);
    }
}

TEST(WizardLanguage, JapaneseAndCLocalesShowExactlyTheProgramsOwnTexts) {
    // This program runs under C.UTF-8: the texts without any translation.
    ASSERT_FALSE(WizardLanguage::isInstalled());
    const std::vector<std::string> own = collectTexts();
    for (const std::string& text :
         {kStopQuestion, kEndMessage, kNoFonts,
          std::string("K-FNT-TokiwazaPro-R.otfの改訂ファイルの読み込みに失敗しました。"),
          std::string("ROOT/vol1/Library/Fonts/K-FNT-TokiwazaPro-R.otfの改訂をしています。"),
          std::string("Tokiwaza改訂プログラム"), kFontBookMessage,
          std::string("管理者の権限での改訂が認められなかったため、フォントは改訂されていません。\n"
                      "Tokiwaza R/M/Bの改訂を中止しました。")}) {
        EXPECT_TRUE(contains(own, text)) << text;
    }
    for (const char* lang : {"ja_JP.UTF-8", "C", "POSIX"}) {
        SCOPED_TRACE(lang);
        // In any order: the search lists each folder as the file system does.
        EXPECT_EQ(sorted(textsUnder(lang)), sorted(own));
    }
}

TEST(WizardLanguage, EnglishLocaleShowsEnglishInEveryWindow) {
    const std::vector<std::string> own = collectTexts();
    const std::vector<std::string> english = textsUnder("en_US.UTF-8");
    EXPECT_EQ(english.size(), own.size());
    for (const std::string& text : english) {
        EXPECT_FALSE(hasJapanese(text)) << text;
    }
    // Messages made from the program's formats keep their names.
    for (const char* text : {"Revising ROOT/vol1/Library/Fonts/K-FNT-TokiwazaPro-R.otf.",
                             "Cannot read the sabun file for K-FNT-TokiwazaPro-R.otf.",
                             "Tokiwaza Revision Program"}) {
        EXPECT_TRUE(contains(english, text)) << text;
    }
}
