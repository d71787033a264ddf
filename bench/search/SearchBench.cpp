// The folder search against its peers on one tree:
//   search_bench generate DIR [FOLDERS FILES]   makes a tree of empty files
//   search_bench run DIR [REPEATS]              times the four walks
//
// The four walks, each over the same folders and within one file system:
//   floor   a bare single-thread readdir walk (opendir, readdir, d_type)
//   search  FontCheckCtrl::searchDirectorySub with a callback that never stops
//   find    find DIR -xdev -name '*K-FNT*' -name '*.otf*'
//   bfs     the same expression with bfs
// Every walk runs once to warm the caches, then REPEATS times in turn; the
// median of each is printed.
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

void floorWalk(const std::string& path, dev_t device, Counts& counts) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) != 0 || st.st_dev != device) {
        ::closedir(dir);
        return;
    }
    ++counts.folders;
    std::string child;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        ++counts.entries;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            child = path + "/" + name;
            folder = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) {
            child.assign(path);
            if (path.back() != '/') {
                child.push_back('/');
            }
            child.append(name);
            floorWalk(child, device, counts);
        }
    }
    ::closedir(dir);
}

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

int run(const std::string& root, int repeats) {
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

    Counts counts;
    uint64_t found = 0;
    uint64_t reports = 0;
    const bool bFind = haveCommand("find");
    const bool bBfs = haveCommand("bfs");

    std::vector<double> floorTimes, searchTimes, findTimes, bfsTimes;
    for (int i = 0; i <= repeats; ++i) {
        const double floorTime = seconds([&] {
            counts = Counts();
            floorWalk(root, device, counts);
        });
        const double searchTime = seconds([&] {
            FontCheckCtrl::releaseFontCheckCtrl();
            FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
            SearchCounter counter;
            ctrl->searchDirectorySub(root, rootFlag, SearchCounter::callback, &counter);
            found = ctrl->getUpdateFontArray().size();
            reports = counter.reports;
        });
        const double findTime = bFind ? seconds([&] {
            runCommand({"find", root, "-xdev", "-name", "*K-FNT*", "-name", "*.otf*"});
        })
                                      : 0;
        const double bfsTime = bBfs ? seconds([&] {
            runCommand({"bfs", root, "-xdev", "-name", "*K-FNT*", "-name", "*.otf*"});
        })
                                    : 0;
        if (i == 0) {
            continue;  // warming the caches
        }
        floorTimes.push_back(floorTime);
        searchTimes.push_back(searchTime);
        findTimes.push_back(findTime);
        bfsTimes.push_back(bfsTime);
    }
    FontCheckCtrl::releaseFontCheckCtrl();
    Platform::setInstance(nullptr);
    std::remove((host + "/K-FNT-Bench-0.dat").c_str());
    ::rmdir(host.c_str());
    ::rmdir(appFolder.c_str());

    const double floorMedian = median(floorTimes);
    const double searchMedian = median(searchTimes);
    std::printf("tree %s: %" PRIu64 " folders, %" PRIu64 " entries (median of %d runs)\n",
                root.c_str(), counts.folders, counts.entries, repeats);
    std::printf("  floor   %8.1f ms\n", floorMedian * 1000);
    std::printf("  search  %8.1f ms  %.3fx floor  (%" PRIu64 " reports, %" PRIu64
                " fonts accepted)\n",
                searchMedian * 1000, searchMedian / floorMedian, reports, found);
    if (bFind) {
        std::printf("  find    %8.1f ms  %.3fx floor\n", median(findTimes) * 1000,
                    median(findTimes) / floorMedian);
    }
    if (bBfs) {
        const double bfsMedian = median(bfsTimes);
        std::printf("  bfs     %8.1f ms  %.3fx floor  (search is %.2fx faster)\n", bfsMedian * 1000,
                    bfsMedian / floorMedian, bfsMedian / searchMedian);
    } else {
        std::printf("  bfs     not installed (scripts/install-deps)\n");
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
        return run(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
    }
    std::fprintf(stderr,
                 "usage: search_bench generate DIR [FOLDERS FILES]\n"
                 "       search_bench run DIR [REPEATS]\n");
    return 64;
}
