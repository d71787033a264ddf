// Runs several commands side by side in interleaved rounds and reports each
// one's wall time and peak resident set size, leaving out the rounds in
// which the rest of the machine was busy.
//
//   bench_interleave [--rounds N] [--pause SECONDS] [--busy FRACTION]
//                    [--min-kept K] [--remove PATH]...
//                    -- NAME CMD ARGS... [::: NAME CMD ARGS...]...
//
// A round runs every command once, each round starting one command further
// on, so that no command always follows the same one. --pause sleeps before
// every run (the machine idles, as it does before the wizard applies a
// font once); without it, one untimed round warms the page cache first.
// PATH is removed before every run. A round is dropped when the processors'
// time spent by others than the command exceeded FRACTION of all processor
// time during its runs (0.25 unless told); when fewer than K rounds (5
// unless told) pass, the K least busy are kept.
//
// Prints "rounds TOTAL kept KEPT busy MEDIAN MAX" (the share of processor
// time others used: median over all rounds, and the highest in a kept one),
// then one line per command: "case NAME median_ms min_ms peak_rss_kib exit".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/apply/ChildRun.h"

namespace {

struct Case {
    std::string name;
    std::vector<char*> argv;  // null-terminated
};

struct Round {
    std::vector<ChildRun> runs;  // by case
    double busy = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: bench_interleave [--rounds N] [--pause S] [--busy F] [--min-kept K] "
                 "[--remove PATH]... -- NAME CMD... [::: NAME CMD...]...\n");
    return 64;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    double pause = 0;
    double busyLimit = 0.25;
    size_t minKept = 5;
    std::vector<std::string> removes;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--rounds") == 0 && value) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--pause") == 0 && value) {
            pause = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--busy") == 0 && value) {
            busyLimit = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--min-kept") == 0 && value) {
            minKept = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--remove") == 0 && value) {
            removes.emplace_back(argv[++i]);
        } else {
            return usage();
        }
    }
    std::vector<Case> cases;
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], ":::") == 0 || cases.empty()) {
            if (std::strcmp(argv[i], ":::") == 0 && ++i >= argc) {
                return usage();
            }
            cases.push_back(Case{argv[i], {}});
            continue;
        }
        cases.back().argv.push_back(argv[i]);
    }
    for (Case& c : cases) {
        if (c.argv.empty()) {
            return usage();
        }
        c.argv.push_back(nullptr);
    }
    if (cases.empty()) {
        return usage();
    }

    if (pause <= 0) {
        for (const Case& c : cases) {
            ChildRun::run(c.argv.data(), removes);
        }
    }
    std::vector<Round> all(static_cast<size_t>(rounds));
    for (size_t r = 0; r < all.size(); ++r) {
        Round& round = all[r];
        round.runs.resize(cases.size());
        double ticks = 0;
        double other = 0;
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t c = (r + k) % cases.size();
            if (pause > 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            }
            round.runs[c] = ChildRun::run(cases[c].argv.data(), removes);
            ticks += round.runs[c].ticks;
            other += round.runs[c].otherBusyTicks;
        }
        round.busy = ticks > 0 ? other / ticks : 0;
    }

    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return all[a].busy < all[b].busy; });
    size_t kept = 0;
    while (kept < order.size() && (all[order[kept]].busy <= busyLimit || kept < minKept)) {
        ++kept;
    }
    std::vector<double> busyAll;
    for (const Round& round : all) {
        busyAll.push_back(round.busy);
    }
    std::printf("rounds %zu kept %zu busy %.3f %.3f\n", all.size(), kept, median(busyAll),
                kept > 0 ? all[order[kept - 1]].busy : 0.0);
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<double> times;
        long rss = 0;
        int exitCode = 0;
        for (size_t k = 0; k < kept; ++k) {
            const ChildRun& run = all[order[k]].runs[c];
            times.push_back(run.ms);
            rss = std::max(rss, run.rssKib);
            if (run.exitCode != 0) {
                exitCode = run.exitCode;
            }
        }
        std::printf("case %s %.2f %.2f %ld %d\n", cases[c].name.c_str(), median(times),
                    *std::min_element(times.begin(), times.end()), rss, exitCode);
    }
    return 0;
}
