// A failed run shows the message for its result code and, under it, why it
// failed, in the interface language: a full volume (a small tmpfs in a mount
// namespace of the run's own), a damaged table, a folder the user may not
// write (a second real user), a digest file the rebuilt tables do not match.
//
// The language is chosen once per process, and a mount namespace or another
// user needs a process of its own: each run is a child of this program
// (started again under the case's locale), which writes what the message
// window showed into a file for the parent.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>

#include "app/MainCtrl.h"
#include "app/WizardWindow.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "tests/gui/QuestionAnswerer.h"
#include "tests/gui/WizardEnvironment.h"
#include "tests/support/TestBytes.h"

extern char** environ;

namespace {

using Answer = QuestionAnswerer::Answer;
using namespace wizardtest;

constexpr const char* kCaseVariable = "WIZARD_CAUSE_CASE";
constexpr const char* kOutVariable = "WIZARD_CAUSE_OUT";
// A child that could not take its namespace ends with this.
constexpr int kCannotMount = 77;

const std::string kFontFolder = "vol1/Library/Fonts";

// What the child's run met: the font M alone, with one thing wrong.
enum class Case { FullVolume, DamagedTable, FolderNotWritable, DigestMismatch };

const char* nameOf(Case c) {
    switch (c) {
        case Case::FullVolume: return "full-volume";
        case Case::DamagedTable: return "damaged-table";
        case Case::FolderNotWritable: return "folder-not-writable";
        case Case::DigestMismatch: return "digest-mismatch";
    }
    return "";
}

// The directory entry of the installed M's GPOS table.
int gposEntry() {
    const testbytes::Bytes font =
        testfiles::readBytes(testfiles::fixturePath(WizardEnvironment::fixtureName('M', false)));
    const std::vector<_TableList> entries = testbytes::directory(font);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (testbytes::tagOf(entries[i]) == "GPOS") {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Flips one byte in the middle of the font's GPOS table.
void damageGpos(const std::string& path) {
    testbytes::Bytes font = testfiles::readBytes(path);
    uint32_t offset = 0;
    uint32_t length = 0;
    ASSERT_TRUE(testbytes::findTable(font, "GPOS", offset, length));
    ASSERT_GT(length, 0u);
    font[offset + length / 2] ^= 0xFF;
    testfiles::writeBytes(path, font);
}

// A digest file beside the sabun file that differs from the rebuilt tables'
// in one digit.
void writeWrongDigest(const std::string& fontPath, const std::string& sabunPath) {
    OpenTypeManager manager;
    manager.setKeepTableDigest(true);
    ASSERT_EQ(manager.loadInstalledFont(fontPath, nullptr, nullptr, 1, 0), kUpdateOK);
    std::vector<uint8_t> image;
    uint32_t length = 0;
    ASSERT_EQ(manager.assembleFontImage(fontPath, sabunPath, nullptr, nullptr, 1, 0, image, length),
              kUpdateOK);
    std::string digest = manager.rebuiltTableDigest();
    ASSERT_GT(digest.size(), 2u);
    // The last hex digit of the last table's last line.
    char& digit = digest[digest.size() - 2];
    digit = digit == '0' ? '1' : '0';
    testfiles::writeText(TableDigest::digestPath(sabunPath), digest);
}

// What a child showed: the message and the line under it.
struct Shown {
    bool bRan = false;
    bool bSkipped = false;
    std::string message;
    std::string cause;
};

// Runs the failure `c` in a child of this program under `lang`, in its own
// mount namespace or as `user` where the case needs it; the child works in
// `folder` (its temporary folder).
Shown showInChild(Case c, const char* lang, const std::string& folder,
                  const std::optional<testfiles::User>& user) {
    const std::string out = folder + "/shown";
    // Everything the child needs is made before the fork.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANGUAGE" && name != "LANG" &&
            name != "TMPDIR" && name != "XDG_RUNTIME_DIR") {
            variables.push_back(variable);
        }
    }
    variables.push_back(std::string("LANG=") + lang);
    variables.push_back("TMPDIR=" + folder);
    variables.push_back(std::string(kCaseVariable) + "=" + nameOf(c));
    variables.push_back(std::string(kOutVariable) + "=" + out);
    // A second user may not reach the checkout's fixtures: the child reads
    // a copy in its own folder. The program itself it reaches through
    // /proc/self/exe, which no folder stands in front of.
    if (user) {
        const std::string fixtures = folder + "/fixtures";
        if (!testfiles::copyFixtures(fixtures)) {
            ADD_FAILURE() << "cannot copy the fixtures into " << fixtures;
            return Shown{};
        }
        variables.push_back(std::string(testfiles::kFixtureCopy) + "=" + fixtures);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string keepLocale = "--keep-locale";
    std::string filter = "--gtest_filter=WizardCause.DISABLED_ShowOneFailure";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), keepLocale.data(), filter.data(), alsoDisabled.data(), nullptr};
    const bool bNamespace = c == Case::FullVolume;

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (bNamespace && (::unshare(CLONE_NEWNS) != 0 ||
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
            ::_exit(kCannotMount);
        }
        if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0)) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    Shown shown;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return shown;
    }
    // A run gone wrong fails here in a minute, not by the suite's timeout.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << nameOf(c) << " under " << lang << " did not end";
            return shown;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (bNamespace && WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) {
        shown.bSkipped = true;
        return shown;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << nameOf(c) << " under " << lang << ": status " << status;
    const std::vector<uint8_t> bytes = testfiles::readBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    const size_t split = text.find('\0');
    if (split == std::string::npos) {
        ADD_FAILURE() << nameOf(c) << " under " << lang << " showed no message";
        return shown;
    }
    shown.bRan = true;
    shown.message = text.substr(0, split);
    shown.cause = text.substr(split + 1);
    return shown;
}

}  // namespace

// Run by showInChild(): the wizard over the font M with the case's fault,
// up to the message of the failed run.
TEST(WizardCause, DISABLED_ShowOneFailure) {
    const char* name = std::getenv(kCaseVariable);
    const char* out = std::getenv(kOutVariable);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(out, nullptr);
    const std::string which(name);
    WizardEnvironment environment;
    environment.addSabunFile('M');
    const std::string font = environment.installFont('M', kFontFolder);
    const std::string sabun = environment.hostFolder() + "/K-FNT-TokiwazaPro-M.dat";
    const std::string temporary = environment.temporaryFolder();
    bool bMounted = false;
    if (which == nameOf(Case::FullVolume)) {
        // One page: the new font does not fit.
        ASSERT_EQ(::mount("tokiwaza-test", temporary.c_str(), "tmpfs", 0, "size=4k,mode=0755"), 0)
            << std::strerror(errno);
        bMounted = true;
    } else if (which == nameOf(Case::DamagedTable)) {
        damageGpos(font);
    } else if (which == nameOf(Case::FolderNotWritable)) {
        ASSERT_NE(::geteuid(), 0u);
        ASSERT_EQ(::chmod(temporary.c_str(), 0555), 0);
    } else if (which == nameOf(Case::DigestMismatch)) {
        writeWrongDigest(font, sabun);
    }

    std::unique_ptr<MainCtrl> ctrl = environment.startWizard();
    QuestionAnswerer answerer(*ctrl);
    answerer.push(Answer::Yes);
    button(ctrl->r_startWindow, "nextButton")->click();
    ASSERT_TRUE(environment.waitFor([&] { return ctrl->r_fontListWindow->isVisible(); }));
    button(ctrl->r_fontListWindow, "enterButton")->click();
    ASSERT_TRUE(environment.waitFor([&] { return !answerer.asked().empty(); }));
    ASSERT_TRUE(environment.waitFor([&] { return !ctrl->isWorkerRunning(); }));
    EXPECT_TRUE(ctrl->isTerminated());
    if (bMounted) {
        ::umount2(temporary.c_str(), MNT_DETACH);
    }
    ::chmod(temporary.c_str(), 0755);

    std::string shown = answerer.asked().front();
    shown.push_back('\0');
    shown += answerer.details().front();
    // The paths as the parent knows them: the child's folder is its TMPDIR.
    testfiles::writeText(out, shown);
    // Where the font lay, for the parent's expectations.
    testfiles::writeText(std::string(out) + ".font", font);
    testfiles::writeText(std::string(out) + ".temporary", temporary);
}

TEST(WizardCause, AFailedRunShowsWhyUnderItsMessageInTheInterfaceLanguage) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    const int entry = gposEntry();
    ASSERT_GE(entry, 0);
    struct Expected {
        Case c;
        const char* lang;
        // "%F" the font's path, "%N" its name, "%T" the temporary folder.
        std::string message;
        std::string cause;
    };
    const std::string gpos = std::to_string(entry);
    const Expected cases[] = {
        {Case::FullVolume, "ja_JP.UTF-8", "新しいフォントファイル\uFF08%N\uFF09の作成に失敗しました。",
         "新しいフォントを一時フォルダ%Tに書き込めません\uFF08ボリュームに空き領域がありません\uFF09"},
        {Case::FullVolume, "en_US.UTF-8", "Cannot make the new font file (%N).",
         "cannot write the new font into the temporary folder %T: No space left on device"},
        {Case::DamagedTable, "ja_JP.UTF-8", "改訂元\uFF08%F\uFF09ファイルの読み込みに失敗しました。",
         "%Fを改訂できません\uFF08テーブルのチェックサムが違います\uFF08フォントが壊れています\uFF09"
         "\uFF1Aディレクトリの項目 " + gpos + "\uFF08'GPOS'\uFF09\uFF09"},
        {Case::DamagedTable, "en_US.UTF-8", "Cannot read the font to revise (%F).",
         "cannot revise %F: a table's checksum is wrong (the font is damaged): directory entry " +
             gpos + " ('GPOS')"},
        {Case::FolderNotWritable, "ja_JP.UTF-8",
         "新しいフォントファイル\uFF08%N\uFF09の作成に失敗しました。",
         "一時フォルダ%Tの一時ファイルを削除できません\uFF08アクセス権がありません\uFF09。"
         "管理者の権限が必要です"},
        {Case::FolderNotWritable, "en_US.UTF-8", "Cannot make the new font file (%N).",
         "cannot remove the temporary file in %T: Permission denied; an administrator is "
         "needed"},
        {Case::DigestMismatch, "ja_JP.UTF-8", "改訂元\uFF08%F\uFF09ファイルの読み込みに失敗しました。",
         "%Fの新しいフォントを作れません\uFF08作り直したテーブルがダイジェストファイルと一致しません"
         "\uFF09"},
        {Case::DigestMismatch, "en_US.UTF-8", "Cannot read the font to revise (%F).",
         "cannot build the new font for %F: a rebuilt table does not match the digest file"},
    };
    std::string notRun;
    for (const Expected& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.c)) + " under " + c.lang);
        const bool bAsUser = c.c == Case::FolderNotWritable;
        if (bAsUser && !user) {
            notRun += std::string(" ") + nameOf(c.c) + " (needs root and a second user)";
            continue;
        }
        if (c.c == Case::FullVolume && ::geteuid() != 0) {
            notRun += std::string(" ") + nameOf(c.c) + " (needs root to mount a tmpfs)";
            continue;
        }
        TempDir folder(TempDir::Place::SearchedVolume);
        if (bAsUser) {
            ASSERT_EQ(::chown(folder.path().c_str(), user->uid, user->gid), 0);
        }
        const Shown shown = showInChild(c.c, c.lang, folder.path(), bAsUser ? user : std::nullopt);
        if (shown.bSkipped) {
            notRun += std::string(" ") + nameOf(c.c) + " (this machine refuses the mount)";
            continue;
        }
        if (!shown.bRan) {
            continue;
        }
        const std::vector<uint8_t> fontBytes = testfiles::readBytes(folder / "shown.font");
        const std::vector<uint8_t> temporaryBytes = testfiles::readBytes(folder / "shown.temporary");
        const std::string font(fontBytes.begin(), fontBytes.end());
        const std::string temporary(temporaryBytes.begin(), temporaryBytes.end());
        const auto expand = [&](std::string text) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"%F", font},
                  {"%N", font.substr(font.rfind('/') + 1)},
                  {"%T", temporary}}) {
                for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
                    text.replace(at, mark.size(), value);
                    at += value.size();
                }
            }
            return text;
        };
        EXPECT_EQ(shown.message, expand(c.message));
        EXPECT_EQ(shown.cause, expand(c.cause));
    }
    if (!notRun.empty()) {
        GTEST_SKIP() << "not run:" << notRun;
    }
}
