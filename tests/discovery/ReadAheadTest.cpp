// The threads that read ahead of the search's walk: the walk finds and
// reports exactly what it does alone, and the read-ahead stays within its
// bound and stops with the walk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "discovery/FontCheckCtrl.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr const char* kOlder = "TokiwazaPro-R-1.000.otf";
constexpr const char* kNewer = "TokiwazaPro-R-1.100.otf";

std::vector<uint8_t> sabunHeader() {
    std::vector<uint8_t> bytes(53, 0);
    std::memcpy(bytes.data(), "SBDF", 4);
    std::memcpy(bytes.data() + 4, "K-FNT Tokiwaza Pro R", 20);
    bytes[37] = 1;
    return bytes;
}

size_t entriesIn(const char* folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

struct Recorder {
    std::vector<std::string> reports;
    size_t stopAtReport = SIZE_MAX;
    static bool callback(const std::string& folder, void* userData) {
        auto* self = static_cast<Recorder*>(userData);
        self->reports.push_back(folder);
        return self->reports.size() == self->stopAtReport;
    }
};

class ReadAheadTest : public ::testing::Test {
  protected:
    ReadAheadTest() : m_scoped(m_platform) {
        m_platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        testfiles::writeBytes(m_dir / "app/host/K-FNT-Sample.dat", sabunHeader());
        FontCheckCtrl::releaseFontCheckCtrl();
    }
    ~ReadAheadTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }
    std::string volume() const { return m_dir / "vol"; }

    // A tree of `folders` folders: chains and fans, folders the rule leaves
    // out, links to folders, folders past the length limit, and fonts the
    // identity check accepts and refuses, some through links.
    void generate(int folders) {
        std::mt19937 random(19);
        std::vector<std::string> made = {volume()};
        std::vector<int> depth = {0};
        testfiles::makeFolders(volume());
        static const char* const kNames[] = {"fonts", "a", "lib", "deep-folder-name", "Library",
                                             "b"};
        static const char* const kPruned[] = {"Some.app", "Contents", "x.framework"};
        for (int i = 1; i < folders; ++i) {
            size_t at = random() % 2 == 0 ? random() % made.size()
                                          : made.size() - 1 - random() % std::min<size_t>(made.size(), 8);
            if (depth[at] >= 8 && i % 50 != 0) {
                at = random() % std::min<size_t>(made.size(), 20);  // now and then past the limit
            }
            const std::string parent = made[at];
            const std::string path =
                parent + "/" + (i % 29 == 0 ? kPruned[i % 3] : kNames[random() % 6]) + std::to_string(i);
            testfiles::makeFolders(path);
            if (i % 29 == 0) {
                // Left out by the rule, with a font inside that is never read.
                testfiles::copyFixture(kOlder, path + "/K-FNT-Sample.otf");
                continue;
            }
            made.push_back(path);
            depth.push_back(depth[at] + 1);
            if (i % 97 == 0) {
                testfiles::copyFixture(i % 2 == 0 ? kOlder : kNewer, path + "/K-FNT-Sample.otf");
            } else if (i % 89 == 0) {
                testfiles::makeSymlink(made[random() % made.size()], path + "/link");
            } else if (i % 83 == 0) {
                testfiles::makeSymlink(made[made.size() / 2] + "/K-FNT-Sample.otf",
                                       path + "/K-FNT-Sample.otf");
            }
        }
    }

    struct Outcome {
        std::vector<std::string> reports;
        std::vector<std::string> found;
        int32_t count = 0;
        bool finished = false;
    };
    Outcome search(const FolderReadAhead::Options& options, size_t stopAtReport = SIZE_MAX) {
        FontCheckCtrl::releaseFontCheckCtrl();
        FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
        ctrl->setReadAhead(options);
        Recorder recorder;
        recorder.stopAtReport = stopAtReport;
        Outcome outcome;
        outcome.finished =
            ctrl->searchDirectorySub(volume(), false, Recorder::callback, &recorder);
        outcome.reports = recorder.reports;
        outcome.found = ctrl->getUpdateFontArray();
        outcome.count = ctrl->folderCount();
        return outcome;
    }

    // On a disk's file system, whose listing order the stopped walks were
    // written against (a tmpfs lists newest first).
    TempDir m_dir{TempDir::Place::SearchedVolume};
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
};

TEST_F(ReadAheadTest, WalkFindsAndReportsTheSameWithAndWithoutIt) {
    generate(2500);
    for (const bool bHidden : {false, true}) {
        m_platform.hideEntryTypes(bHidden);
        for (const size_t stopAt : {SIZE_MAX, size_t{4}}) {
            const Outcome alone = search({0, false}, stopAt);
            ASSERT_GE(alone.reports.size(), 4u);
            ASSERT_GE(alone.found.size(), 5u);
            // The test's tree is cached: without rest, the read-ahead runs
            // beside the walk all the time.
            for (const FolderReadAhead::Options options :
                 {FolderReadAhead::Options{1, false}, FolderReadAhead::Options{4, false},
                  FolderReadAhead::Options{4, true}}) {
                const Outcome ahead = search(options, stopAt);
                const std::string why = "threads " + std::to_string(options.threads) +
                                        (options.bRestWhenCached ? " resting" : "") +
                                        ", types hidden " + std::to_string(bHidden) +
                                        ", stop at " + std::to_string(stopAt);
                EXPECT_EQ(ahead.finished, alone.finished) << why;
                EXPECT_EQ(ahead.reports, alone.reports) << why;
                EXPECT_EQ(ahead.found, alone.found) << why;
                EXPECT_EQ(ahead.count, alone.count) << why;
            }
        }
    }
}

// The walk held in its first report (a question to the user): the read-ahead
// goes no further than its bound, and a stop there ends it with the walk:
// its threads gone and every folder it opened closed.
TEST_F(ReadAheadTest, StaysWithinItsBoundAndStopsWithTheWalk) {
    generate(static_cast<int>(FolderReadAhead::kMaxFoldersAhead) + 600);
    const size_t threadsBefore = entriesIn("/proc/self/task");
    const size_t filesBefore = entriesIn("/proc/self/fd");
    struct Holder {
        FakePlatform* platform;
        int opensWhileHeld = 0;
        size_t threadsWhileHeld = 0;
        static bool callback(const std::string&, void* userData) {
            auto* self = static_cast<Holder*>(userData);
            self->threadsWhileHeld = entriesIn("/proc/self/task");
            // Until the read-ahead has come to rest (or 10 s have passed).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int last = -1;
            while (std::chrono::steady_clock::now() < deadline) {
                const int opens = self->platform->calls(PlatformOp::OpenSubfolder);
                if (opens == last) {
                    break;
                }
                last = opens;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            self->opensWhileHeld = last;
            return true;
        }
    } holder{&m_platform};
    FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    ctrl->setReadAhead({4, false});
    EXPECT_FALSE(ctrl->searchDirectorySub(volume(), false, Holder::callback, &holder));

    EXPECT_EQ(holder.threadsWhileHeld, threadsBefore + 4);
    // The walk opened its first folder; the read-ahead at most its bound
    // and one more per thread.
    EXPECT_GT(holder.opensWhileHeld, 100);
    EXPECT_LE(holder.opensWhileHeld,
              static_cast<int>(FolderReadAhead::kMaxFoldersAhead) + 1 + 4 + 1);
    EXPECT_EQ(entriesIn("/proc/self/task"), threadsBefore);
    EXPECT_EQ(entriesIn("/proc/self/fd"), filesBefore);
    const int opensAfter = m_platform.calls(PlatformOp::OpenSubfolder);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_platform.calls(PlatformOp::OpenSubfolder), opensAfter);
}

}  // namespace
