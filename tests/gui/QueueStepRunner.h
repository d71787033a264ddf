// A stand-in for Qt's queued connection: a worker puts its step into a
// queue guarded by a mutex and waits on a condition variable; the interface
// thread carries the queued steps out whenever it calls runPending. Only
// standard synchronisation is involved, so ThreadSanitizer sees every
// hand-over between the workers and the interface thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/InterfaceStepRunner.h"

class QueueStepRunner : public InterfaceStepRunner {
  public:
    // The calling thread is the interface thread.
    QueueStepRunner() : m_interfaceThread(std::this_thread::get_id()) {}

    void perform(const std::function<void()>& step) override;
    void runPending() override;
    // How many steps workers have handed over so far.
    int handedOver() const;

  private:
    struct Item {
        const std::function<void()>* step;
        bool bDone;
    };

    const std::thread::id m_interfaceThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item*> m_queue;
    int m_handedOver = 0;
};
