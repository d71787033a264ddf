// The folder search against its peers on one tree:
//   search_bench generate DIR [FOLDERS FILES]      makes a tree of empty files
//   search_bench run DIR [REPEATS [COLD_REPEATS [--remount DEVICE]]]
//                                                  times the walks
//
// The walks, each over the same folders and within one file system:
//   floor   the fastest single-threaded walk we can write (below)
//   search  FontCheckCtrl::searchDirectorySub with a callback that never
//           stops, with its read-ahead threads as the program runs it
//   alone   the same walk without the read-ahead
//   fd-j8   fdfind -j8 -u --one-file-system 'K-FNT.*\.otf' DIR
//   bfs     bfs DIR -xdev -name '*K-FNT*' -name '*.otf*'
//   find    the same expression with find
// Warm: every walk runs once to fill the caches, then REPEATS times in turn.
// Cold: COLD_REPEATS rounds, every walk in turn, each after the caches were
// emptied: with --remount, the file system at DIR (on DEVICE, a loop device
// reading its image with direct I/O) is unmounted and mounted again, which
// drops its folders, inodes and blocks and leaves nothing of them in any
// cache; without it, the kernel's dentries and inodes are dropped (as root
// only), which leaves the blocks cached: cold-ish. The median of each is
// printed. BENCH_THREADS=N sets the read-ahead threads of the search walk.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Unmounts the file system at `root` and mounts `device` there again, read
// only and without access times, so that the next walk meets it as the first
// walk after boot does.
bool remount(const std::string& root, const std::string& device) {
    ::sync();
    // Another program of the machine may hold the folder open a moment (a
    // walk of "/" that passes by it): try again for a while.
    int attempts = 0;
    while (::umount2(root.c_str(), 0) != 0) {
        if (errno != EBUSY || ++attempts == 500) {
            std::perror("umount");
            return false;
        }
        ::usleep(10000);
    }
    if (::mount(device.c_str(), root.c_str(), "ext4", MS_RDONLY | MS_NOATIME, nullptr) != 0) {
        std::perror("mount");
        return false;
    }
    return true;
}

struct Walk {
    const char* name;
    std::function<void()> work;
    std::vector<double> warm;
    std::vector<double> cold;
};

int run(const std::string& root, int repeats, int coldRepeats, const std::string& blockDevice) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        std::perror(root.c_str());
        return 1;
    }
    const dev_t device = st.st_dev;
    const bool rootFlag = root == "/";

    const char* tmp = std::getenv("TMPDIR");
    std::string hostTemplate =
        std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/tokiwaza-bench-host-XXXXXX";
    if (::mkdtemp(hostTemplate.data()) == nullptr) {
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
    for (const bool bReadAhead : {true, false}) {
        walks.push_back({bReadAhead ? "search" : "alone",
                         [&, bReadAhead] {
                             FontCheckCtrl::releaseFontCheckCtrl();
                             FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
                             FolderReadAhead::Options options;
                             if (!bReadAhead) {
                                 options.threads = 0;
                             } else if (const char* n = std::getenv("BENCH_THREADS")) {
                                 options.threads = std::strtoul(n, nullptr, 10);
                             }
                             ctrl->setReadAhead(options);
                             SearchCounter counter;
                             ctrl->searchDirectorySub(root, rootFlag, SearchCounter::callback,
                                                      &counter);
                             found = ctrl->getUpdateFontArray().size();
                             reports = counter.reports;
                         },
                         {},
                         {}});
    }
    if (haveCommand("fdfind")) {
        walks.push_back({"fd-j8",
                         [&root] {
                             runCommand({"fdfind", "-j8", "-u", "--one-file-system",
                                         "K-FNT.*\\.otf", root});
                         },
                         {},
                         {}});
    } else {
        std::printf("  fdfind not installed (scripts/install-deps)\n");
    }
    for (const char* peer : {"bfs", "find"}) {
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
    // Cold: the file system mounted afresh, or the caches dropped, before
    // every walk.
    const bool bRemount = !blockDevice.empty();
    bool bCold = coldRepeats > 0;
    for (int i = 0; bCold && i < coldRepeats; ++i) {
        for (Walk& walk : walks) {
            if (!(bRemount ? remount(root, blockDevice) : dropDentriesAndInodes())) {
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
        std::printf(" %13s %8s %8s", bRemount ? "cold ms" : "cold-ish ms", "x floor", "x fd-j8");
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
    const Walk* fd = nullptr;
    for (const Walk& walk : walks) {
        if (std::strcmp(walk.name, "fd-j8") == 0) {
            fd = &walk;
        }
    }
    for (const Walk& walk : walks) {
        std::printf("  %-7s %11.1f %7.3fx %9.1f", walk.name, median(walk.warm) * 1000,
                    ratio(walk.warm, walks[0].warm),
                    *std::min_element(walk.warm.begin(), walk.warm.end()) * 1000);
        if (bCold) {
            std::printf(" %13.1f %7.3fx", median(walk.cold) * 1000,
                        ratio(walk.cold, walks[0].cold));
            if (fd != nullptr) {
                std::printf(" %7.3fx", ratio(walk.cold, fd->cold));
            }
        }
        std::printf("\n");
    }
    std::printf("  (x floor: median of the rounds' ratios; warm: median of %d rounds", repeats);
    if (bCold && bRemount) {
        std::printf("; cold: median of %d, the file system mounted afresh before each walk",
                    coldRepeats);
    } else if (bCold) {
        std::printf("; cold-ish: median of %d, dentries and inodes dropped before each walk",
                    coldRepeats);
    } else if (coldRepeats > 0) {
        std::printf("; no cold run: the caches cannot be dropped here (needs root)");
    }
    std::printf(")\n");
    const double searchRatio = ratio(walks[1].warm, walks[0].warm);
    std::printf("  search within 1.10x of the floor, warm: %s (%.3fx)\n",
                searchRatio <= 1.10 ? "yes" : "NO", searchRatio);
    if (bCold && fd != nullptr) {
        const double coldRatio = ratio(walks[1].cold, fd->cold);
        std::printf("  search within 1.2x of fd -j8, %s: %s (%.3fx)\n",
                    bRemount ? "cold" : "cold-ish", coldRatio <= 1.2 ? "yes" : "NO", coldRatio);
    }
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
        const std::string device =
            argc >= 7 && std::strcmp(argv[5], "--remount") == 0 ? argv[6] : std::string();
        return run(argv[2], repeats, coldRepeats, device);
    }
    std::fprintf(stderr,
                 "usage: search_bench generate DIR [FOLDERS FILES]\n"
                 "       search_bench run DIR [REPEATS [COLD_REPEATS [--remount DEVICE]]]\n");
    return 64;
}
