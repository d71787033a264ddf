/*
 * Forks and executes a command, waits for that one child, and reads the machine-wide tick counters
 * before and after. The child's rusage gives its memory and CPU time; taking that time off the
 * busy ticks leaves the load of everything else. If fork or wait fails, the defaults go back, so
 * exitCode stays -1.
 */
#include "bench/apply/ChildRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The first line of /proc/stat: all processors' ticks, and the busy part.
struct CpuTicks {
    double total = 0;
    double busy = 0;
};

CpuTicks readCpuTicks() {
    std::ifstream stat("/proc/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    CpuTicks ticks;
    double value = 0;
    // user nice system idle iowait irq softirq steal (guest counts are in user)
    for (int i = 0; i < 8 && fields >> value; ++i) {
        ticks.total += value;
        // Idle and iowait count in the total only: "10 0 5 80 5 0 0 0" gives total 100, busy 15.
        if (i != 3 && i != 4) {
            ticks.busy += value;
        }
    }
    return ticks;
}

}  // namespace

ChildRun ChildRun::run(char* const* argv, const std::vector<std::string>& removes) {
    for (const std::string& path : removes) {
        ::unlink(path.c_str());
    }
    ChildRun result;
    const CpuTicks before = readCpuTicks();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The command's own output would mix with the figures.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
        }
        ::execvp(argv[0], argv);
        // Reached only when execvp fails; _exit then keeps the child from flushing stdio buffers
        // inherited from the parent.
        std::perror(argv[0]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        return result;
    }
    // Taken before /proc/stat is read again, so that parsing it adds nothing to the time.
    result.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const CpuTicks after = readCpuTicks();
    result.rssKib = usage.ru_maxrss;
    // Death by signal 9 gives 137, as in a shell.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double childTicks =
        (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) * tick;
    result.ticks = after.total - before.total;
    // The two sources differ in rounding and moment of reading, so the difference can dip below
    // zero.
    result.otherBusyTicks = std::max(0.0, after.busy - before.busy - childTicks);
    return result;
}
