// The folder search against its peers on one tree:
//   search_bench generate DIR [FOLDERS FILES]      makes a tree of empty files
//   search_bench run DIR [REPEATS [COLD_REPEATS]]  times the four walks
//
// The four walks, each over the same folders and within one file system:
//   floor   the fastest single-threaded walk we can write (below)
//   search  FontCheckCtrl::searchDirectorySub with a callback that never stops
//   find    find DIR -xdev -name '*K-FNT*' -name '*.otf*'
//   bfs     the same expression with bfs
// Warm: every walk runs once to fill the caches, then REPEATS times in turn.
// Cold-ish: COLD_REPEATS rounds with the kernel's dentries and inodes dropped
// before each walk (as root only). The median of each is printed.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "discovery/FontCheckCtrl.h"
#include "platform/LinuxPlatform.h"

extern char** environ;

namespace {

// The real platform, with the host folder of the benchmark's own: a sabun
// header or two, so that the catalogue is not empty.
class BenchPlatform : public LinuxPlatform {
  public:
    explicit BenchPlatform(std::string application) : m_application(std::move(application)) {}
    std::string applicationPath() override { return m_application; }

  private:
    std::string m_application;
};

bool writeFile(const std::string& path, const void* data, size_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = length == 0 || ::write(fd, data, length) == static_cast<ssize_t>(length);
    return ::close(fd) == 0 && ok;
}

// A tree of `folders` folders and `files` empty files, shaped like a home or
// system volume: most folders shallow, some deep chains, names of mixed
// length, a few font files, and some names that hold "K-FNT" and ".otf".
int generate(const std::string& root, int folders, int files) {
    std::mt19937 random(20100801);
    std::vector<std::string> made = {root};
    std::vector<int> depth = {0};
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(root.c_str());
        return 1;
    }
    static const char* const kWords[] = {"docs",   "src",   "lib",   "share",  "images", "cache",
                                         "fonts",  "data",  "notes", "backup", "build",  "tmp",
                                         "photos", "music", "work",  "old",    "misc",   "config"};
    static const char* const kExtensions[] = {".txt", ".png", ".jpg", ".so",  ".h",    ".c",
                                              ".py",  ".md",  ".otf", ".ttf", ".json", ""};
    for (int i = 1; i < folders; ++i) {
        // Prefer recent folders as parents: depth grows into chains.
        size_t parent = random() % 4 == 0
                            ? random() % made.size()
                            : made.size() - 1 - random() % std::min<size_t>(made.size(), 40);
        if (depth[parent] >= 12) {
            parent = 0;
        }
        char name[64];
        std::snprintf(name, sizeof name, "%s-%05d", kWords[random() % 18], i);
        const std::string path = made[parent] + "/" + name;
        if (::mkdir(path.c_str(), 0755) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        made.push_back(path);
        depth.push_back(depth[parent] + 1);
    }
    for (int i = 0; i < files; ++i) {
        const std::string& folder = made[random() % made.size()];
        char name[96];
        if (i % 5000 == 0) {
            std::snprintf(name, sizeof name, "K-FNT-Bench-%d.otf", i);
        } else if (i % 997 == 0) {
            std::snprintf(name, sizeof name, "K-FNT-notes-%d.txt", i);
        } else {
            std::snprintf(name, sizeof name, "%s_%07d%s", kWords[random() % 18], i,
                          kExtensions[random() % 12]);
        }
        if (!writeFile(folder + "/" + name, nullptr, 0)) {
            std::perror(name);
            return 1;
        }
    }
    std::printf("generated %d folders and %d files in %s\n", folders, files, root.c_str());
    return 0;
}

// --- The floor ----------------------------------------------------------------

struct Counts {
    uint64_t folders = 0;
    uint64_t entries = 0;
};

// The fastest single-threaded walk of one file system we can write: each
// folder opened through its parent's descriptor, its device taken from that
// descriptor, its entries read in batches with getdents64 and walked in the
// batch buffer itself (one buffer per level), the entry type from the
// listing; no path, no string, no copy of a name.
class FloorWalk {
  public:
    explicit FloorWalk(dev_t device) : m_device(device) {}

    Counts walk(const std::string& root) {
        m_counts = Counts();
        const int fd = ::open(root.c_str(), kFlags);
        if (fd >= 0) {
            walkOpen(fd, 0);
            ::close(fd);
        }
        return m_counts;
    }

  private:
    static constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    static constexpr size_t kBufferSize = 32768;

    void walkOpen(int fd, size_t depth) {
        if (m_buffers.size() <= depth) {
            m_buffers.push_back(std::make_unique<char[]>(kBufferSize));
        }
        char* buffer = m_buffers[depth].get();
        ++m_counts.folders;
        for (;;) {
            const ssize_t n = ::getdents64(fd, buffer, kBufferSize);
            if (n <= 0) {
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                    continue;
                }
                ++m_counts.entries;
                bool bFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    bFolder =
                        ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (!bFolder) {
                    continue;
                }
                const int child = ::openat(fd, name, kFlags);
                if (child < 0) {
                    continue;
                }
                struct stat st {};
                if (::fstat(child, &st) == 0 && st.st_dev == m_device) {
                    walkOpen(child, depth + 1);
                }
                ::close(child);
            }
        }
    }

    dev_t m_device;
    Counts m_counts;
    std::vector<std::unique_ptr<char[]>> m_buffers;
};

// --- The peers ------------------------------------------------------------------

bool runCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

bool haveCommand(const char* name) {
    return runCommand({name, "--version"});
}

struct SearchCounter {
    uint64_t reports = 0;
    static bool callback(const std::string&, void* userData) {
        ++static_cast<SearchCounter*>(userData)->reports;
        return false;
    }
};

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Drops the kernel's cached dentries and inodes (not the page cache), where
// the benchmark may: a walk after it is "cold-ish", every folder and inode
// looked up afresh from the buffered blocks.
bool dropDentriesAndInodes() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, "2", 1) == 1;
    return ::close(fd) == 0 && ok;
}

struct Walk {
    const char* name;
    std::function<void()> work;
    std::vector<double> warm;
    std::vector<double> cold;
};

int run(const std::string& root, int repeats, int coldRepeats) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    const dev_t device = st.st_dev;
    const bool rootFlag = root == "/";

    char hostTemplate[] = "/tmp/tokiwaza-bench-host-XXXXXX";
    if (::mkdtemp(hostTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string appFolder = hostTemplate;
    const std::string host = appFolder + "/host";
    ::mkdir(host.c_str(), 0755);
    uint8_t header[53] = {'S', 'B', 'D', 'F'};
    std::memcpy(header + 4, "K-FNT Bench", 11);
    header[38] = 1;
    writeFile(host + "/K-FNT-Bench-0.dat", header, sizeof header);
    BenchPlatform platform(appFolder + "/search_bench");
    Platform::setInstance(&platform);

    FloorWalk floor(device);
    Counts counts;
    uint64_t found = 0;
    uint64_t reports = 0;
    std::vector<Walk> walks;
    walks.push_back({"floor", [&] { counts = floor.walk(root); }, {}, {}});
    walks.push_back({"search",
                     [&] {
                         FontCheckCtrl::releaseFontCheckCtrl();
                         FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
                         SearchCounter counter;
                         ctrl->searchDirectorySub(root, rootFlag, SearchCounter::callback,
                                                  &counter);
                         found = ctrl->getUpdateFontArray().size();
                         reports = counter.reports;
                     },
                     {},
                     {}});
    for (const char* peer : {"find", "bfs"}) {
        if (haveCommand(peer)) {
            walks.push_back(
                {peer,
                 [&root, peer] {
                     runCommand({peer, root, "-xdev", "-name", "*K-FNT*", "-name", "*.otf*"});
                 },
                 {},
                 {}});
        } else {
            std::printf("  %s not installed (scripts/install-deps)\n", peer);
        }
    }

    // Warm: the tree written out first (a fresh one is still being written
    // back), one round to fill the caches, then the rounds in turn.
    ::sync();
    for (int i = 0; i <= repeats; ++i) {
        for (Walk& walk : walks) {
            const double time = seconds(walk.work);
            if (i > 0) {
                walk.warm.push_back(time);
            }
        }
    }
    // Cold-ish: the caches dropped before every walk.
    bool bCold = coldRepeats > 0;
    for (int i = 0; bCold && i < coldRepeats; ++i) {
        for (Walk& walk : walks) {
            if (!dropDentriesAndInodes()) {
                bCold = false;
                break;
            }
            walk.cold.push_back(seconds(walk.work));
        }
    }
    FontCheckCtrl::releaseFontCheckCtrl();
    Platform::setInstance(nullptr);
    std::remove((host + "/K-FNT-Bench-0.dat").c_str());
    ::rmdir(host.c_str());
    ::rmdir(appFolder.c_str());

    std::printf("tree %s: %" PRIu64 " folders, %" PRIu64 " entries; search: %" PRIu64
                " reports, %" PRIu64 " fonts accepted\n",
                root.c_str(), counts.folders, counts.entries, reports, found);
    std::printf("  %-7s %11s %8s %9s", "walk", "warm ms", "x floor", "min ms");
    if (bCold) {
        std::printf(" %13s %8s", "cold-ish ms", "x floor");
    }
    std::printf("\n");
    // Each walk against the floor of its own round, so that a busy moment
    // of the machine weighs on both sides of a ratio.
    auto ratio = [](const std::vector<double>& times, const std::vector<double>& floorTimes) {
        std::vector<double> ratios;
        for (size_t i = 0; i < times.size() && i < floorTimes.size(); ++i) {
            ratios.push_back(times[i] / floorTimes[i]);
        }
        return median(ratios);
    };
    for (const Walk& walk : walks) {
        std::printf("  %-7s %11.1f %7.3fx %9.1f", walk.name, median(walk.warm) * 1000,
                    ratio(walk.warm, walks[0].warm),
                    *std::min_element(walk.warm.begin(), walk.warm.end()) * 1000);
        if (bCold) {
            std::printf(" %13.1f %7.3fx", median(walk.cold) * 1000,
                        ratio(walk.cold, walks[0].cold));
        }
        std::printf("\n");
    }
    std::printf("  (x floor: median of the rounds' ratios; warm: median of %d rounds", repeats);
    if (bCold) {
        std::printf("; cold-ish: median of %d, dentries and inodes dropped before each walk",
                    coldRepeats);
    } else if (coldRepeats > 0) {
        std::printf("; no cold-ish run: the caches cannot be dropped here (needs root)");
    }
    std::printf(")\n");
    const double searchRatio = ratio(walks[1].warm, walks[0].warm);
    std::printf("  search within 1.10x of the floor, warm: %s (%.3fx)\n",
                searchRatio <= 1.10 ? "yes" : "NO", searchRatio);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) {
        const int folders = argc >= 5 ? std::atoi(argv[3]) : 30000;
        const int files = argc >= 5 ? std::atoi(argv[4]) : 400000;
        return generate(argv[2], folders, files);
    }
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        const int repeats = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5;
        const int coldRepeats = argc >= 5 ? std::max(0, std::atoi(argv[4])) : 0;
        return run(argv[2], repeats, coldRepeats);
    }
    std::fprintf(stderr,
                 "usage: search_bench generate DIR [FOLDERS FILES]\n"
                 "       search_bench run DIR [REPEATS [COLD_REPEATS]]\n");
    return 64;
}
