// Runs a command a few times and reports its wall time and peak resident
// set size, for the make benchmark's figures.
//
//   bench_measure [--runs N] [--remove PATH]... -- COMMAND ARGS...
//
// One untimed warm-up run first (so that every run reads from the page
// cache alike), then N timed runs; PATH is removed before every run. The
// command's standard output is discarded. Prints one line: "median_ms min_ms peak_rss_kib
// exit_code".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/apply/ChildRun.h"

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
    ChildRun::run(command, removes);
    std::vector<double> times;
    long rss = 0;
    int exitCode = 0;
    for (int k = 0; k < runs; ++k) {
        const ChildRun run = ChildRun::run(command, removes);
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
