// The update job over the three fixture fonts in a child process, killed
// with SIGKILL at 200 points of the run: just before each platform call, and
// at random times where the calls give fewer points.
// After each kill every installed path holds the old font byte for byte or
// the new, verified one with its attributes; nothing is left that a font
// scanner would take for a font; and a second run takes the run lock at
// once and completes the revision.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "discovery/FontCheckCtrl.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeManager.h"
#include "platform/RunLock.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"
#include "tools/sabun/SabunWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kKills = 200;
constexpr int64_t kNow = 1700000000;
constexpr uint32_t kPermissions = 0644;
constexpr uint32_t kSfnt = 0x73666E74;
constexpr uint32_t kATMC = 0x41544D43;
const char* const kWeights[] = {"R", "M", "B"};

std::string targetName(const std::string& weight) {
    return "K-FNT-TokiwazaPro-" + weight + ".otf";
}

// The test's platform with every call made a numbered point, just before
// the call. At point `killAt` the process kills itself.
class KillingPlatform : public FakePlatform {
public:
    explicit KillingPlatform(long killAt) : m_killAt(killAt) {
        beforeEachCall([this](PlatformOp, const std::string&) {
            if (++m_points == m_killAt) {
                ::raise(SIGKILL);
            }
        });
    }
    long points() const { return m_points; }

private:
    long m_killAt;
    long m_points = 0;
};

// One run's folders: the host folder beside a made-up application path, the
// installed fonts under their target names, a temporary folder.
class RunTree {
public:
    explicit RunTree(const std::string& sabunFolder) {
        for (const char* weight : kWeights) {
            const std::string sabun = "K-FNT-TokiwazaPro-" + std::string(weight) + ".sabun";
            testfiles::writeBytes(m_dir / ("app/host/" + sabun),
                                  testfiles::readBytes(sabunFolder + "/" + sabun));
            const std::string path = installedPath(weight);
            testfiles::copyFixture("TokiwazaPro-" + std::string(weight) + "-1.000.otf", path);
            ::chmod(path.c_str(), kPermissions);
        }
        testfiles::makeFolders(m_dir / "tmp");
        testfiles::makeFolders(m_dir / "run");
    }
    std::string installedPath(const std::string& weight) const {
        return m_dir / ("fonts/" + targetName(weight));
    }
    std::string root() const { return m_dir.path(); }
    void setUp(FakePlatform& platform) const {
        platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        platform.setTemporaryDirectory(m_dir / "tmp");
        platform.setTime(kNow);
        platform.setRandomValues({7, 8, 9, 10, 11, 12});
        // Runs lock there: a killed run must not leave the lock held.
        platform.setRuntimeFolder(m_dir / "run");
    }

private:
    TempDir m_dir;
};

// The update run over the three fonts; `skip` leaves out the fonts already
// revised.
int32_t runUpdate(const RunTree& tree, const std::vector<bool>& skip = {false, false, false}) {
    std::vector<std::string> fonts;
    for (size_t i = 0; i < 3; ++i) {
        if (!skip[i]) {
            fonts.push_back(tree.installedPath(kWeights[i]));
        }
    }
    FontCheckCtrl::releaseFontCheckCtrl();
    UpdateRun run(std::move(fonts));
    // A lock left held would give 12 here, within seconds.
    run.setLockWait(5, nullptr, nullptr);
    const int32_t result = run.run(nullptr, nullptr);
    FontCheckCtrl::releaseFontCheckCtrl();
    return result;
}

// Runs the update in a child process on its own killing platform. With
// `delay`, the parent kills the child after that time instead.
int runChild(const RunTree& tree, long killAt, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        KillingPlatform platform(killAt);
        tree.setUp(platform);
        Platform::setInstance(&platform);
        const int32_t result = runUpdate(tree);
        ::_exit(result == kUpdateOK ? 0 : 100 + result);
    }
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool looksLikeAFont(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* extension : {".otf", ".ttf", ".otc", ".ttc", ".dfont"}) {
        const std::string e(extension);
        if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(CrashSafety, KilledUpdateNeverCostsAnInstalledFont) {
    TempDir sabunFolder;
    for (const char* weight : kWeights) {
        const std::string base = "TokiwazaPro-" + std::string(weight);
        std::string error;
        ASSERT_TRUE(SabunWriter::writeWholeTables(
            testfiles::fixturePath(base + "-1.000.otf"),
            testfiles::fixturePath(base + "-1.100.otf"),
            sabunFolder / ("K-FNT-TokiwazaPro-" + std::string(weight) + ".sabun"), error))
            << error;
    }

    // A clean run gives the new fonts, the number of points and the time the
    // run takes.
    std::vector<Bytes> oldFonts;
    std::vector<Bytes> newFonts;
    long totalPoints = 0;
    std::chrono::microseconds runTime{0};
    {
        RunTree tree(sabunFolder.path());
        for (const char* weight : kWeights) {
            oldFonts.push_back(testfiles::readBytes(tree.installedPath(weight)));
        }
        KillingPlatform platform(-1);
        tree.setUp(platform);
        ScopedPlatform scoped(platform);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runUpdate(tree), kUpdateOK);
        runTime = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        totalPoints = platform.points();
        if (::geteuid() == 0) {
            // The run took root's lock, which the kills below cut short.
            EXPECT_TRUE(testfiles::exists(tree.root() + "/run/" + RunLock::kFileName));
        }
        for (const char* weight : kWeights) {
            newFonts.push_back(testfiles::readBytes(tree.installedPath(weight)));
        }
    }
    ASSERT_GT(totalPoints, 0);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(oldFonts[i], newFonts[i]);
    }

    // Every point once while there are fewer than kKills; the rest at random
    // times within the run.
    struct Kill {
        long point;                       // -1: at a time instead
        std::chrono::microseconds delay;  // from the fork
    };
    std::vector<Kill> kills;
    if (totalPoints >= kKills) {
        for (int k = 0; k < kKills; ++k) {
            kills.push_back({1 + k * totalPoints / kKills, std::chrono::microseconds{0}});
        }
    } else {
        for (long p = 1; p <= totalPoints; ++p) {
            kills.push_back({p, std::chrono::microseconds{0}});
        }
        std::mt19937 random(20240601);
        std::uniform_int_distribution<long> within(1, std::max<long>(2, runTime.count()));
        while (kills.size() < static_cast<size_t>(kKills)) {
            kills.push_back({-1, std::chrono::microseconds{within(random)}});
        }
    }

    int killed = 0;
    int killedAtPoints = 0;
    int pointKills = 0;
    int losses = 0;
    int revisedBeforeTheKill = 0;
    int stagedLeft = 0;
    int temporaryLeft = 0;
    LinuxPlatform real;
    for (const Kill& kill : kills) {
        SCOPED_TRACE(kill.point >= 0 ? "at point " + std::to_string(kill.point)
                                     : "after " + std::to_string(kill.delay.count()) + " us");
        RunTree tree(sabunFolder.path());
        const int status = runChild(tree, kill.point, kill.delay);
        pointKills += kill.point >= 0 ? 1 : 0;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++killed;
            killedAtPoints += kill.point >= 0 ? 1 : 0;
        } else {
            // A timed kill may come after the run ended; the run itself must
            // not fail.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }

        std::vector<bool> revised(3, false);
        for (size_t i = 0; i < 3; ++i) {
            const std::string path = tree.installedPath(kWeights[i]);
            struct stat st {};
            const Bytes now = testfiles::readBytes(path);
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                (now != oldFonts[i] && now != newFonts[i])) {
                ++losses;
                ADD_FAILURE() << path << " is neither the old nor the new font";
                continue;
            }
            EXPECT_EQ(st.st_mode & 07777, kPermissions) << path;
            if (now == newFonts[i]) {
                revised[i] = true;
                ++revisedBeforeTheKill;
                uint32_t type = 0;
                uint32_t creator = 0;
                EXPECT_TRUE(real.readTypeCreator(path, type, creator)) << path;
                EXPECT_EQ(type, kSfnt) << path;
                EXPECT_EQ(creator, kATMC) << path;
            }
        }

        std::vector<std::string> installed;
        for (const char* weight : kWeights) {
            installed.push_back(tree.installedPath(weight));
        }
        for (const auto& item : std::filesystem::recursive_directory_iterator(tree.root())) {
            const std::string path = item.path().string();
            const std::string name = item.path().filename().string();
            if (!item.is_regular_file() ||
                std::find(installed.begin(), installed.end(), path) != installed.end() ||
                path.find("/app/host/") != std::string::npos) {
                continue;
            }
            EXPECT_FALSE(looksLikeAFont(name)) << "left over: " << path;
            stagedLeft += name.rfind('.', 0) == 0 ? 1 : 0;
            temporaryLeft += path.rfind(tree.root() + "/tmp/", 0) == 0 ? 1 : 0;
        }

        // The wizard run again finishes the revision.
        KillingPlatform platform(-1);
        tree.setUp(platform);
        ScopedPlatform scoped(platform);
        EXPECT_EQ(runUpdate(tree, revised), kUpdateOK);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(testfiles::readBytes(tree.installedPath(kWeights[i])), newFonts[i]);
        }
        // It also removed the staged files the killed run left.
        EXPECT_EQ(testfiles::listNames(tree.root() + "/fonts"),
                  (std::vector<std::string>{targetName("B"), targetName("M"), targetName("R")}));
    }

    EXPECT_EQ(losses, 0);
    // Every point of the clean run is met again; a timed kill may come late.
    EXPECT_EQ(killedAtPoints, pointKills);
    RecordProperty("points", static_cast<int>(totalPoints));
    RecordProperty("kills", killed);
    RecordProperty("losses", losses);
    std::printf(
        "points %ld, runs %zu (%d at points), kills %d, losses %d, fonts already new %d, "
        "staged files left %d, temporary files left %d\n",
        totalPoints, kills.size(), pointKills, killed, losses, revisedBeforeTheKill, stagedLeft,
        temporaryLeft);
}
