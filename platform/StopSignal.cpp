/*
 * Keeps the first stop signal in one atomic number that the handler writes and the job polls;
 * nothing here sets it back to 0.
 */
#include "platform/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace {

// Written by the handler: a lock-free atomic is async-signal-safe.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int number) {
    int expected = 0;
    // Succeeds only while the number is still 0: a SIGTERM after a SIGINT leaves SIGINT's number
    // in place.
    gStopSignal.compare_exchange_strong(expected, number);
}

}  // namespace

bool StopSignal::install() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool bInstalled = true;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // The call stands before the && so that a failure for one signal does not skip the next.
        bInstalled = sigaction(number, &action, nullptr) == 0 && bInstalled;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bInstalled = sigaction(SIGPIPE, &ignore, nullptr) == 0 && bInstalled;
    return bInstalled;
}

bool StopSignal::isRaised() { return gStopSignal.load() != 0; }

int StopSignal::signalNumber() { return gStopSignal.load(); }
