// The update run through the helper, as the wizard runs it: HelperClient
// starts the helper (directly, without pkexec), hands it the paths and
// answers each progress report.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <functional>
#include <ostream>
#include <thread>

#include "base/MessageCatalogue.h"
#include "discovery/HelperClient.h"
#include "platform/RunLock.h"
#include "tests/support/FakePlatform.h"
#include "tests/helper/HelperTree.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

namespace {

struct Report {
    int32_t overall;
    int32_t step;
    std::string message1;
    std::string message2;
};

// The report of a helper that waits for another run on the machine (the
// helpers of tests running at once take turns).
const std::string kWaitingMessage = "ほかの改訂が終わるのを待っています。";
const std::string kWaitingMessageEnglish = "Waiting for another revision to end.";

// Records every report of the job; `answer` decides whether to stop
// (default: go on). The reports that the helper waits are counted apart,
// and `onWait` is told of each.
struct Answerer {
    std::vector<Report> reports;
    std::function<bool(const Report&)> answer;
    size_t waits = 0;
    std::function<void()> onWait;

    static bool callback(int32_t overall, int32_t step, const std::string& m1,
                         const std::string& m2, void* userData) {
        auto* self = static_cast<Answerer*>(userData);
        if (m1 == kWaitingMessage || m1 == kWaitingMessageEnglish) {
            ++self->waits;
            if (self->onWait) {
                self->onWait();
            }
            return false;
        }
        self->reports.push_back({overall, step, m1, m2});
        return self->answer ? self->answer(self->reports.back()) : false;
    }
    // The reports of the font whose path is in message1.
    size_t reportsOf(const std::string& path) const {
        size_t n = 0;
        for (const Report& r : reports) {
            n += r.message1.find(path) != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

class HelperRun : public ::testing::Test {
  protected:
    HelperTree m_tree;
};

TEST_F(HelperRun, RevisesTheFoundFontsAndForwardsEveryReport) {
    Answerer answerer;
    HelperClient client(m_tree.command());
    ASSERT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateOK);
    EXPECT_EQ(client.revisedCount(), 3u);
    EXPECT_EQ(client.failedPath(), "");
    EXPECT_EQ(client.processId(), -1);
    for (const std::string& weight : HelperTree::kWeights) {
        EXPECT_TRUE(m_tree.isNew(m_tree.fontPath(weight), weight)) << weight;
        EXPECT_EQ(answerer.reportsOf(m_tree.fontPath(weight)), 9u) << weight;
    }
    // The reports come as the job makes them: count 3, the last font's step
    // 100 shown as 99 overall, the messages as the job words them.
    ASSERT_EQ(answerer.reports.size(), 27u);
    EXPECT_EQ(answerer.reports[12].overall, 33 + 40 / 3);
    EXPECT_EQ(answerer.reports.back().overall, 99);
    EXPECT_EQ(answerer.reports.back().step, 100);
    EXPECT_EQ(answerer.reports.front().message1, m_tree.fontPath("R") + "の改訂をしています。");
    EXPECT_EQ(answerer.reports.front().message2,
              m_tree.targetName("R") + "のファイルをオープンしています。");
}

// The helper refreshes the font cache before its done frame: a FIFO a user
// planted in her listed font folder neither holds the helper nor the
// wizard waiting for it, and the helper leaves no process behind.
TEST_F(HelperRun, AFifoInAUsersListedFolderDoesNotHoldTheHelper) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    const std::string fonts = m_tree.root() + "/fonts";
    ASSERT_EQ(::chmod(m_tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chown(fonts.c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::mkfifo((fonts + "/Pipe.otf").c_str(), 0644), 0);
    testfiles::makeFolders(m_tree.root() + "/cache");
    const std::string conf = m_tree.root() + "/fonts.conf";
    testfiles::writeText(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                               "<fontconfig><dir>" + fonts + "</dir><cachedir>" +
                                   m_tree.root() + "/cache</cachedir></fontconfig>\n");
    ASSERT_EQ(::setenv("FONTCONFIG_FILE", conf.c_str(), 1), 0);
    Answerer answerer;
    HelperClient client(m_tree.command());
    {
        const Watchdog watchdog(100, "the helper's run over a folder holding a FIFO");
        EXPECT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateOK);
    }
    ::unsetenv("FONTCONFIG_FILE");
    EXPECT_EQ(client.revisedCount(), 3u);
    EXPECT_EQ(client.revisedFonts(), m_tree.fontPaths());
    EXPECT_TRUE(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
    ::unlink((fonts + "/Pipe.otf").c_str());
}

// The helper renders in Japanese and sends each message's id beside it: a
// wizard in English shows the reports in English, names and all.
TEST_F(HelperRun, ReportsArriveInTheWizardsLanguage) {
    Answerer answerer;
    HelperClient client(m_tree.command());
    client.setMessageRenderer(&MessageCatalogue::of(Language::English));
    ASSERT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateOK);
    ASSERT_EQ(answerer.reports.size(), 27u);
    EXPECT_EQ(answerer.reports.front().message1, "Revising " + m_tree.fontPath("R") + ".");
    EXPECT_EQ(answerer.reports.front().message2, "Opening " + m_tree.targetName("R") + ".");
    EXPECT_EQ(answerer.reports[2].message2, "The table data was read.");
    const std::string& last = answerer.reports.back().message2;
    EXPECT_TRUE(last.starts_with("Copying ") && last.ends_with(" from the temporary folder."))
        << last;
}

TEST_F(HelperRun, StopAnsweredAtAReportEndsTheRunThere) {
    // Cancel answered yes at the second font's step 55.
    Answerer answerer;
    answerer.answer = [&](const Report& r) {
        return r.step == 55 && r.message1.find(m_tree.fontPath("M")) != std::string::npos;
    };
    HelperClient client(m_tree.command());
    EXPECT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateStopped);
    EXPECT_EQ(client.revisedCount(), 1u);
    EXPECT_EQ(client.failedPath(), m_tree.fontPath("M"));
    EXPECT_EQ(answerer.reports.back().step, 55);
    EXPECT_EQ(answerer.reportsOf(m_tree.fontPath("B")), 0u);
    EXPECT_TRUE(m_tree.isNew(m_tree.fontPath("R"), "R"));
    EXPECT_TRUE(m_tree.isOld(m_tree.fontPath("M"), "M"));
    EXPECT_TRUE(m_tree.isOld(m_tree.fontPath("B"), "B"));
}

// The helper writes its temporary files in root's temporary folder, not in
// the one the caller's environment names.
TEST_F(HelperRun, IgnoresTheCallersTemporaryFolder) {
    const std::string userTemporary = m_tree.root() + "/usertmp";
    testfiles::makeFolders(userTemporary);
    m_tree.newBytes("R");  // made before TMPDIR changes
    std::vector<std::string> seen;
    Answerer answerer;
    answerer.answer = [&](const Report& r) {
        // The new font sits in the temporary folder from step 90 to 100.
        if (r.step == 100) {
            for (const std::string& name : testfiles::listNames(userTemporary)) {
                seen.push_back(name);
            }
        }
        return false;
    };
    ::setenv("TMPDIR", userTemporary.c_str(), 1);
    HelperClient client(m_tree.command());
    const int32_t code = client.run({m_tree.fontPath("R")}, Answerer::callback, &answerer);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(code, kUpdateOK);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(m_tree.isNew(m_tree.fontPath("R"), "R"));
}

// A path that the helper's own search does not find: the run is refused as
// a whole with 2 for that path, before anything is revised.
struct OutsideCase {
    const char* name;
    // Makes the file (or not) and returns the path to send.
    std::function<std::string(HelperTree&)> make;
};

void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

class HelperRefusal : public ::testing::TestWithParam<OutsideCase> {
  protected:
    HelperTree m_tree;
};

// A copy of the older R fixture at `relative` inside the tree, under R's
// target name.
std::string copyOfR(HelperTree& tree, const std::string& folder) {
    const std::string path = tree.root() + "/" + folder + "/" + tree.targetName("R");
    testfiles::writeBytes(path, tree.oldBytes("R"));
    return path;
}

const OutsideCase kOutsideCases[] = {
    // (A copy at the newer revision is met current: another run revised it,
    // and it counts as done; see AFontAnotherRunRevisedJustBeforeCountsAsDone.)
    {"AnotherFontUnderTheNameFailsTheIdentityCheck",
     [](HelperTree& tree) {
         const std::string path = tree.root() + "/other-font/" + tree.targetName("R");
         testfiles::copyFixture("TokiwazaPro-M-1.000.otf", path);
         return path;
     }},
    {"NotAFont",
     [](HelperTree& tree) {
         const std::string path = tree.root() + "/text/" + tree.targetName("R");
         testfiles::writeText(path, "OTTO but not a font");
         return path;
     }},
    {"NameWithoutCatalogueEntry",
     [](HelperTree& tree) {
         const std::string path = tree.root() + "/other/K-FNT-HelperTestNoEntry.otf";
         testfiles::writeBytes(path, tree.oldBytes("R"));
         return path;
     }},
    {"InAppBundle", [](HelperTree& tree) { return copyOfR(tree, "Fonts.app/R"); }},
    {"InContents", [](HelperTree& tree) { return copyOfR(tree, "Contents/R"); }},
    {"InFramework", [](HelperTree& tree) { return copyOfR(tree, "Fonts.framework"); }},
    {"InBackupStore", [](HelperTree& tree) { return copyOfR(tree, "Backups.backupdb/R"); }},
    {"UnderVolumesOnTheStartupVolume", [](HelperTree& tree) { return copyOfR(tree, "Volumes/R"); }},
    {"ThroughASymlinkedFolder",
     [](HelperTree& tree) {
         testfiles::makeSymlink(tree.root() + "/fonts", tree.root() + "/linked");
         return tree.root() + "/linked/" + tree.targetName("R");
     }},
    {"SpelledWithDotSegments",
     [](HelperTree& tree) { return tree.root() + "/fonts/./" + tree.targetName("R"); }},
    {"SpelledWithDoubleSlash",
     [](HelperTree& tree) { return tree.root() + "//fonts/" + tree.targetName("R"); }},
    {"Missing", [](HelperTree& tree) { return tree.root() + "/gone/" + tree.targetName("R"); }},
    {"OnAVolumeNotSearched",
     [](HelperTree& tree) {
         // /dev/shm is a memory file system: no local volume.
         const std::string folder =
             "/dev/shm/tokiwaza-helper-" + std::to_string(::getpid()) + "-" +
             std::filesystem::path(tree.root()).filename().string();
         const std::string path = folder + "/" + tree.targetName("R");
         testfiles::writeBytes(path, tree.oldBytes("R"));
         return path;
     }},
};

TEST_P(HelperRefusal, RefusesTheRunBeforeAnythingChanges) {
    const std::string outside = GetParam().make(m_tree);
    const bool bExisted = testfiles::exists(outside);
    const HelperTree::Bytes before = testfiles::readBytes(outside);

    Answerer answerer;
    HelperClient client(m_tree.command());
    // A font the search does find comes first: it is not revised either.
    EXPECT_EQ(client.run({m_tree.fontPath("M"), outside}, Answerer::callback, &answerer),
              kUpdateErrorFont);
    EXPECT_EQ(client.failedPath(), outside);
    EXPECT_EQ(client.revisedCount(), 0u);
    EXPECT_TRUE(answerer.reports.empty());
    EXPECT_TRUE(m_tree.isOld(m_tree.fontPath("M"), "M"));
    EXPECT_EQ(testfiles::exists(outside), bExisted);
    EXPECT_EQ(testfiles::readBytes(outside), before);
    if (outside.rfind("/dev/shm/", 0) == 0) {
        std::filesystem::remove_all(std::filesystem::path(outside).parent_path());
    }
}

INSTANTIATE_TEST_SUITE_P(OutsideTheFoundList, HelperRefusal, ::testing::ValuesIn(kOutsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The helper started in a mount namespace of its own whose /tmp (root's
// temporary folder, which the helper takes whatever its caller's
// environment says) is a folder of the tree, with the tree bound back at
// its own path: what a killed run leaves in its temporary folder stays in
// the tree and goes with it, and the machine's /tmp never sees it. Needs
// root and a namespace where it may mount; else the helper as it is
// (`bPrivate` false).
// What else the namespace takes from the tree.
enum class AlsoPrivate {
    Nothing,
    Journal,  // the journal's socket is the tree's journal/socket
    Runtime,  // the machine's runtime folder (the run lock's) is the tree's run/
};

std::vector<std::string> withPrivateTemporary(const HelperTree& tree, bool& bPrivate,
                                              AlsoPrivate also = AlsoPrivate::Nothing) {
    constexpr const char* kUnshare = "/usr/bin/unshare";
    // A container may let root run unshare and still refuse the mounts.
    static const bool bCanMount =
        ::geteuid() == 0 && ::access(kUnshare, X_OK) == 0 &&
        std::system("/usr/bin/unshare --mount --propagation private /bin/sh -c "
                    "'mount -t tmpfs tmpfs /tmp' >/dev/null 2>&1") == 0;
    bPrivate = bCanMount;
    if (!bPrivate) {
        return tree.command();
    }
    testfiles::makeFolders(tree.root() + "/private-tmp");
    // A folder bound through a descriptor: mount would otherwise look its
    // path up again, in the new /tmp.
    std::string script =
        "set -e; tree=$1; shift; exec 3<\"$tree\"; mount --bind \"$tree/private-tmp\" /tmp; "
        "mkdir -p \"$tree\"; mount --no-canonicalize --bind /proc/self/fd/3 \"$tree\"; "
        "exec 3<&-; ";
    if (also == AlsoPrivate::Runtime) {
        script += "mount --bind \"$tree/run\" /run; ";
    }
    if (also == AlsoPrivate::Journal) {
        script += "mount -t tmpfs tmpfs /run/systemd 2>/dev/null || mount -t tmpfs tmpfs /run; "
                  "mkdir -p /run/systemd/journal; "
                  "mount --bind \"$tree/journal\" /run/systemd/journal; ";
    }
    script += "exec \"$@\"";
    std::vector<std::string> command = {kUnshare, "--mount", "--propagation", "private",
                                        "/bin/sh", "-c", script, "sh", tree.root()};
    for (const std::string& part : tree.command()) {
        command.push_back(part);
    }
    return command;
}

// The regular files below `folder`.
size_t filesBelow(const std::string& folder) {
    size_t files = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        files += it->is_regular_file(error) ? 1 : 0;
    }
    return files;
}

// A datagram socket at `path` that the journal's entries come to.
class JournalSocket {
  public:
    // Binds `name` in `folder`. A socket's path holds at most 107 bytes, so
    // the bind goes through the folder's descriptor (/proc/self/fd/N/name):
    // the temporary folder's own path may be longer.
    JournalSocket(const std::string& folder, const std::string& name)
        : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd >= 0 && folderFd >= 0 && path.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            m_bBound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        if (folderFd >= 0) {
            ::close(folderFd);
        }
    }
    ~JournalSocket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    JournalSocket(const JournalSocket&) = delete;
    JournalSocket& operator=(const JournalSocket&) = delete;

    bool isBound() const { return m_bBound; }
    // The entries that came, each its KEY=VALUE fields (the helper's are
    // small, one datagram each, with no line break in a value).
    std::vector<std::map<std::string, std::string>> entries() const {
        std::vector<std::map<std::string, std::string>> result;
        std::vector<char> buffer(1 << 16);
        for (ssize_t n; (n = ::recv(m_fd, buffer.data(), buffer.size(), 0)) > 0;) {
            std::map<std::string, std::string> fields;
            std::istringstream lines(std::string(buffer.data(), static_cast<size_t>(n)));
            for (std::string line; std::getline(lines, line);) {
                const size_t equals = line.find('=');
                if (equals != std::string::npos) {
                    fields[line.substr(0, equals)] = line.substr(equals + 1);
                }
            }
            result.push_back(fields);
        }
        return result;
    }

  private:
    int m_fd;
    bool m_bBound = false;
};

// Run as root through polkit, the helper records each font it revised in
// the journal, with the user pkexec says asked for it.
TEST_F(HelperRun, RecordsEachRevisedFontInTheJournal) {
    bool bPrivate = false;
    const std::vector<std::string> command = withPrivateTemporary(m_tree, bPrivate, AlsoPrivate::Journal);
    if (!bPrivate) {
        GTEST_SKIP() << "needs root and unshare for a journal socket of the test's own";
    }
    testfiles::makeFolders(m_tree.root() + "/journal");
    const JournalSocket journal(m_tree.root() + "/journal", "socket");
    ASSERT_TRUE(journal.isBound());
    ::setenv("PKEXEC_UID", "4321", 1);
    HelperClient client(command);
    const int32_t code = client.run(m_tree.fontPaths(), nullptr, nullptr);
    ::unsetenv("PKEXEC_UID");
    ASSERT_EQ(code, kUpdateOK);
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        EXPECT_EQ(entry.at("MESSAGE_ID"), "31cc8415f64040e3bd233804331f9a98");
        EXPECT_EQ(entry.at("TOKIWAZA_MODE"), "helper");
        EXPECT_EQ(entry.at("TOKIWAZA_PATH"), m_tree.fontPaths()[i]);
        EXPECT_EQ(entry.at("TOKIWAZA_OLD_REVISION") + " " + entry.at("TOKIWAZA_NEW_REVISION"),
                  "1.000 1.100");
        EXPECT_EQ(entry.at("TOKIWAZA_ASKING_UID"), "4321");
        EXPECT_EQ(entry.at("TOKIWAZA_SHA256").size(), 64u);
    }
}

// Another run revised a font of the wizard's list after the wizard listed it
// and before the helper's search: the helper's search meets it current, so
// it counts as done, and is not written again, as in the wizard's own run.
TEST_F(HelperRun, AFontAnotherRunRevisedJustBeforeCountsAsDone) {
    HelperClient other(m_tree.command());
    ASSERT_EQ(other.run({m_tree.fontPath("R")}, nullptr, nullptr), kUpdateOK);
    struct stat before {};
    ASSERT_EQ(::stat(m_tree.fontPath("R").c_str(), &before), 0);

    Answerer answerer;
    HelperClient client(m_tree.command());
    EXPECT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateOK);
    EXPECT_EQ(client.revisedCount(), 3u);
    EXPECT_EQ(client.failedPath(), "");
    EXPECT_EQ(answerer.reportsOf(m_tree.fontPath("R")), 0u);
    struct stat after {};
    ASSERT_EQ(::stat(m_tree.fontPath("R").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    for (const std::string& weight : HelperTree::kWeights) {
        EXPECT_TRUE(m_tree.isNew(m_tree.fontPath(weight), weight)) << weight;
    }
}

// Another run holds the machine's run lock: the helper tells the wizard
// with a report that it waits, and revises once the other run lets go.
TEST_F(HelperRun, TellsTheWizardThatItWaitsForAnotherRun) {
    bool bPrivate = false;
    const std::vector<std::string> command =
        withPrivateTemporary(m_tree, bPrivate, AlsoPrivate::Runtime);
    if (!bPrivate) {
        GTEST_SKIP() << "needs root and unshare for a runtime folder of the test's own";
    }
    const std::string runtime = m_tree.root() + "/run";
    testfiles::makeFolders(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
    RunLock other;
    {
        FakePlatform platform;
        platform.setRuntimeFolder(runtime);
        ScopedPlatform scoped(platform);
        ASSERT_EQ(other.lockRun(1, {}), RunLock::State::Held);
    }
    Answerer answerer;
    answerer.onWait = [&] { other.release(); };
    HelperClient client(command);
    EXPECT_EQ(client.run(m_tree.fontPaths(), Answerer::callback, &answerer), kUpdateOK);
    EXPECT_EQ(answerer.waits, 1u);
    EXPECT_EQ(answerer.reports.size(), 27u);  // then nine for each font
    for (const std::string& weight : HelperTree::kWeights) {
        EXPECT_TRUE(m_tree.isNew(m_tree.fontPath(weight), weight)) << weight;
    }
}

// The helper killed while the wizard talks to it: the run fails, and every
// font is the old one or the revised one, never anything else. What the
// killed run leaves in its temporary folder goes with the test's tree.
TEST_F(HelperRun, KilledMidRunLeavesEachFontOldOrNew) {
    // At a progress point (the helper waits for the answer) and at a few
    // moments after the second font's last report, while it replaces it.
    for (const int delayMs : {-1, 0, 2, 5, 15}) {
        SCOPED_TRACE("delay " + std::to_string(delayMs));
        HelperTree tree;
        bool bPrivate = false;
        HelperClient client(withPrivateTemporary(tree, bPrivate));
        std::thread killer;
        Answerer answerer;
        answerer.answer = [&](const Report& r) {
            if (r.message1.find(tree.fontPath("M")) == std::string::npos) {
                return false;
            }
            const int pid = client.processId();
            if (delayMs < 0 && r.step == 55) {
                ::kill(pid, SIGKILL);
            } else if (delayMs >= 0 && r.step == 100) {
                killer = std::thread([pid, delayMs] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                    ::kill(pid, SIGKILL);
                });
            }
            return false;
        };
        const int32_t code = client.run(tree.fontPaths(), Answerer::callback, &answerer);
        if (killer.joinable()) {
            killer.join();
        }
        // A late kill may find the run over.
        if (delayMs < 0) {
            EXPECT_EQ(code, kHelperFailed);
        } else {
            EXPECT_TRUE(code == kHelperFailed || code == kUpdateOK) << code;
        }
        EXPECT_TRUE(tree.isNew(tree.fontPath("R"), "R"));
        EXPECT_TRUE(tree.isOld(tree.fontPath("M"), "M") || tree.isNew(tree.fontPath("M"), "M"));
        if (delayMs < 0) {
            EXPECT_TRUE(tree.isOld(tree.fontPath("M"), "M"));
        }
        if (code == kHelperFailed) {
            EXPECT_TRUE(tree.isOld(tree.fontPath("B"), "B"));
        }
        // No other font beside the three.
        size_t fonts = 0;
        for (const std::string& name : testfiles::listNames(tree.root() + "/fonts")) {
            fonts += name.size() > 4 && name.compare(name.size() - 4, 4, ".otf") == 0 ? 1 : 0;
        }
        EXPECT_EQ(fonts, 3u);
        // Killed at a progress point, before the new font was written,
        // the run leaves nothing in its temporary folder.
        if (bPrivate && delayMs < 0) {
            EXPECT_EQ(filesBelow(tree.root() + "/private-tmp"), 0u);
        }
    }
}

}  // namespace
