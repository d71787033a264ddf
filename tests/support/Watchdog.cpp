/*
 * Runs a thread that waits for the guarded code to end; if the seconds run out first, it prints
 * what blocked and ends the process with exit code 1.
 */
#include "tests/support/Watchdog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <utility>

Watchdog::Watchdog(unsigned seconds, std::string what) {
    m_thread = std::thread([this, seconds, what = std::move(what)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bEnded; })) {
            return;
        }
        std::fprintf(stderr, "watchdog: %s did not end within %u s: it blocks\n", what.c_str(),
                     seconds);
        std::fflush(stderr);
        // The blocked thread cannot be unwound; the test's process ends here.
        ::_exit(1);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the change cannot fall between the thread's test of the flag and
        // its wait, where the notification would be lost.
        m_bEnded = true;
    }
    m_ended.notify_all();
    m_thread.join();
}
