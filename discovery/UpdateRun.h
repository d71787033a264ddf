// One update run: the update job on each font of a list, in order, with a
// fresh engine object per font. The first font that does not come out
// revised ends the run; no later font is attempted. The wizard's update
// worker, the command line, the privileged helper and the tests all revise
// through it.
//
// A run holds the machine's run lock (platform/RunLock.h) from its first
// font to its last, so that two runs never revise at once. A run that finds
// another one revising waits for it, up to a bound, and says so once through
// its lock-wait callback. Fonts that another run revised since they were
// listed (they are now past the revision their sabun file revises), whether
// this run waited for it or it had ended before, are not revised again:
// they are listed in alreadyRevised() and count as done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Message.h"
#include "base/MessageRenderer.h"
#include "engine/OpenTypeTypes.h"

class UpdateRun {
  public:
    // Told once, when the run has waited a moment for another run to end.
    using LockWaitCallback = void (*)(void* userData);
    // How long a run waits for another run by default, in seconds.
    static constexpr double kDefaultLockWait = 120.0;
    // What the wizard shows, and the helper reports, while a run waits.
    static Message lockWaitMessage() { return Message(MessageId::kWaitingForOtherRun); }

    // `pauseAfterFont`: seconds to pause after each font that was revised.
    explicit UpdateRun(std::vector<std::string> fonts, double pauseAfterFont = 0.0);

    // How long to wait for another run (kUpdateErrorBusy after that), and
    // whom to tell that the run waits.
    void setLockWait(double maxSeconds, LockWaitCallback callback, void* userData);
    // The renderer every job's progress texts go through (the program's
    // language); the Japanese texts when none is handed in. It must outlive
    // the run.
    void setMessageRenderer(const MessageRenderer* renderer) { m_pRenderer = renderer; }

    // Runs the jobs; the callback and user data go to every job unchanged,
    // with the run's count and each font's index. Returns kUpdateOK when
    // every font was revised, kUpdateErrorBusy when another run held the
    // lock for the whole wait (nothing changed), else the first failure's
    // result code.
    int32_t run(UpdateProgressCallback callback, void* userData);

    const std::vector<std::string>& fonts() const { return m_fonts; }
    // Fonts done so far (revised, or found revised by another run); after a
    // failure, the index of the failed font.
    size_t revisedCount() const { return m_revised; }
    // The fonts another run had revised already.
    const std::vector<std::string>& alreadyRevised() const { return m_alreadyRevised; }
    // The path of the font that failed; empty when none did.
    const std::string& failedPath() const { return m_failedPath; }
    // Why the failed font failed: the step and the system's error.
    const UpdateFailureCause& failureCause() const { return m_failureCause; }

  private:
    std::vector<std::string> m_fonts;
    double m_pauseAfterFont;
    double m_lockWait = kDefaultLockWait;
    LockWaitCallback m_lockWaitCallback = nullptr;
    void* m_lockWaitUserData = nullptr;
    const MessageRenderer* m_pRenderer = nullptr;
    size_t m_revised = 0;
    std::vector<std::string> m_alreadyRevised;
    std::string m_failedPath;
    UpdateFailureCause m_failureCause;
};
