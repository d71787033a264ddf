// How a worker has one step carried out on the interface thread. The
// wizard's own form is Qt's BlockingQueuedConnection (MainCtrl); a test can
// install another one to drive the workers without Qt's queue.
#pragma once

#include <functional>

class InterfaceStepRunner {
  public:
    virtual ~InterfaceStepRunner() = default;
    // Carries `step` out on the interface thread and returns when it has
    // been carried out, a question's answer included. On the interface
    // thread itself the step runs at once.
    virtual void perform(const std::function<void()>& step) = 0;
    // Carries out the steps handed over so far; called on the interface
    // thread while it waits for a worker to end.
    virtual void runPending() = 0;
};
