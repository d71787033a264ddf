// One update run: the update job on each font of a list, with a fresh
// engine object per font. The first font that fails (or is stopped) ends
// the run; no later font is attempted. The wizard's update worker, the
// command line, the privileged helper and the tests all revise through it.
//
// A run holds the machine's run lock (platform/RunLock.h) from its first
// font to its last, so that two runs never revise at once. A run that finds
// another one revising waits for it, up to a bound, and says so once through
// its lock-wait callback. Fonts that another run revised since they were
// listed (they are now past the revision their sabun file revises), whether
// this run waited for it or it had ended before, are not revised again:
// they are listed in alreadyRevised() and count as done.
//
// Root also takes the lock of the user whose folder holds a font, the one
// user whose own runs may revise it too. A user whose run holds that lock
// delays only that user's fonts: the run goes on with every other font in
// order, then comes back to the held ones and waits for them within the
// same bound, counted from the moment the lock was first found held. Fonts
// whose lock is still held after that end as busy (12); the rest of the run
// stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Failure.h"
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

    // How each font of the list came out.
    enum class Outcome : uint8_t {
        NotAttempted,    // the run ended before it, or never began
        Revised,
        RevisedByOther,  // another run revised it after it was listed
        Failed,          // failed or stopped: the run ended with it
        Busy,            // another run held its lock for the whole wait
    };

    // Told as each font's job begins and as each font ends (by its place
    // in the list), in the order the run takes them: a font whose lock was
    // held comes after the fonts that follow it.
    struct FontWatch {
        void (*began)(size_t index, void* userData) = nullptr;
        void (*ended)(size_t index, Outcome outcome, void* userData) = nullptr;
        void* userData = nullptr;
    };

    // `pauseAfterFont`: seconds to pause after each font that was revised.
    explicit UpdateRun(std::vector<std::string> fonts, double pauseAfterFont = 0.0);

    // How long to wait for another run (kUpdateErrorBusy after that), and
    // whom to tell that the run waits.
    void setLockWait(double maxSeconds, LockWaitCallback callback, void* userData);
    // The renderer every job's progress texts go through (the program's
    // language); the Japanese texts when none is handed in. It must outlive
    // the run.
    void setMessageRenderer(const MessageRenderer* renderer) { m_pRenderer = renderer; }
    void setFontWatch(const FontWatch& watch) { m_watch = watch; }

    // Runs the jobs; the callback and user data go to every job unchanged,
    // with the run's count and the font's place in the run's order (so the
    // overall percent only grows). Returns kUpdateOK when every font was
    // revised, the failed font's result code when one failed or was
    // stopped, else kUpdateErrorBusy when another run held a lock for the
    // whole wait: root's own (nothing changed), or a user's (that user's
    // fonts were not revised, every other font was).
    int32_t run(UpdateProgressCallback callback, void* userData);

    const std::vector<std::string>& fonts() const { return m_fonts; }
    // One outcome a font, in the list's order.
    const std::vector<Outcome>& outcomes() const { return m_outcomes; }
    // The fonts of the list that came out `outcome`, in the list's order.
    std::vector<std::string> fontsThatCameOut(Outcome outcome) const;
    // Fonts done (revised, or found revised by another run).
    size_t revisedCount() const;
    // The fonts another run had revised already.
    const std::vector<std::string>& alreadyRevised() const { return m_alreadyRevised; }
    // The font that failed, else the first that was busy; empty when none
    // was, and when root's own lock was busy before any font.
    const std::string& failedPath() const { return m_failedPath; }
    // What went wrong in the last run: its result code, the failed font's
    // step, cause and object as the engine gave them (the first busy font's
    // wait for its lock when the run ends busy); result 0 when nothing did.
    const Failure& failure() const { return m_failure; }
    // The failure of a font at `path` that came out Busy: the wait for its
    // owner's lock, with the lock's cause.
    Failure busyFailure(const std::string& path) const;

  private:
    int32_t revise(size_t index, int32_t order, int32_t count, UpdateProgressCallback callback,
                   void* userData);
    void end(size_t index, Outcome outcome);

    std::vector<std::string> m_fonts;
    double m_pauseAfterFont;
    double m_lockWait = kDefaultLockWait;
    LockWaitCallback m_lockWaitCallback = nullptr;
    void* m_lockWaitUserData = nullptr;
    const MessageRenderer* m_pRenderer = nullptr;
    FontWatch m_watch;
    std::vector<Outcome> m_outcomes;
    std::vector<std::string> m_alreadyRevised;
    std::string m_failedPath;
    Failure m_failure;
    Cause m_busyCause;
};
