// Runs a command a few times and reports its wall time and peak resident
// set size, for the benchmarks' side-by-side figures.
//
//   bench_measure [--runs N] [--remove PATH]... -- COMMAND ARGS...
//
// One untimed warm-up run first (so that every run reads from the page
// cache alike), then N timed runs; PATH is removed before every run. The
// command's standard output is discarded. Prints one line: "median_ms min_ms peak_rss_kib
// exit_code".
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    long rssKib = 0;
    int exitCode = -1;
};

Run runOnce(char** argv, const std::vector<std::string>& removes) {
    for (const std::string& path : removes) {
        ::unlink(path.c_str());
    }
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The command's own output would mix with the figures.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
        }
        ::execvp(argv[0], argv);
        std::perror(argv[0]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.rssKib = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<std::string> removes;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--remove") == 0 && i + 1 < argc) {
            removes.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_measure [--runs N] [--remove PATH]... -- CMD...\n");
            return 64;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: bench_measure [--runs N] [--remove PATH]... -- CMD...\n");
        return 64;
    }
    char** command = argv + i + 1;
    runOnce(command, removes);
    std::vector<double> times;
    long rss = 0;
    int exitCode = 0;
    for (int k = 0; k < runs; ++k) {
        const Run run = runOnce(command, removes);
        times.push_back(run.ms);
        rss = std::max(rss, run.rssKib);
        if (run.exitCode != 0) {
            exitCode = run.exitCode;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%.2f %.2f %ld %d\n", times[times.size() / 2], times.front(), rss, exitCode);
    return 0;
}
