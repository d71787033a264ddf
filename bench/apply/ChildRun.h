// One run of a command in a child process for the benchmarks: its wall
// time, peak resident set size and CPU time, and how busy the rest of the
// machine was meanwhile.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
    double ms = 0;
    long rssKib = 0;
    int exitCode = -1;
    // CPU time of every processor while the command ran, in clock ticks,
    // and the part of it spent neither idle nor by the command itself.
    double ticks = 0;
    double otherBusyTicks = 0;

    // Runs `argv` (null-terminated) with its standard output discarded,
    // after removing each of `removes`.
    static ChildRun run(char* const* argv, const std::vector<std::string>& removes);
};
