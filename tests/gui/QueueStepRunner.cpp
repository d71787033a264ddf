/*
 * Passes steps from workers to the interface thread and blocks each worker until its step has run.
 */
#include "tests/gui/QueueStepRunner.h"

void QueueStepRunner::perform(const std::function<void()>& step) {
    // Queued here, the step would wait for the very thread that has to run it.
    if (std::this_thread::get_id() == m_interfaceThread) {
        step();
        return;
    }
    // Lives on the worker's stack; the wait below keeps its address in the queue valid.
    Item item{&step, false};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.push_back(&item);
    ++m_handedOver;
    m_changed.notify_all();
    m_changed.wait(lock, [&item] { return item.bDone; });
}

void QueueStepRunner::runPending() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_queue.empty()) {
        Item* item = m_queue.front();
        m_queue.pop_front();
        // Unlocked so that other workers can queue steps meanwhile.
        lock.unlock();
        (*item->step)();
        lock.lock();
        item->bDone = true;
        m_changed.notify_all();
    }
}

int QueueStepRunner::handedOver() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handedOver;
}
