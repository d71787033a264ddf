// A bound of a test's own on something that could block for good: opening
// or scanning what an attacker planted (a FIFO, a link to one). A guard that
// regressed would block the test until ctest's timeout, minutes later; the
// watchdog ends the test's process within seconds instead, saying what
// blocked, and ctest reports the test as failed.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
  public:
    Watchdog(unsigned seconds, std::string what);
    // Disarms the watchdog: the guarded part ended in time.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnded = false;
    std::thread m_thread;
};
