// The lock that keeps update runs on one machine one at a time: the
// wizard, the command, the privileged helper and a fleet's playbook all
// revise through an update run, and each run holds this lock from its first
// font to its last.
//
// A kernel lock (flock) on a file, in two kinds:
//   - root's runs lock RUNTIME/tokiwaza-update.lock (RUNTIME is /run), a
//     file only root can create, open or replace: mode 0600 in a folder
//     only root may change. No other user can open it, so no other user can
//     hold it to keep root waiting.
//   - a user's runs lock RUNTIME/user/UID/tokiwaza-update.lock, in the
//     user's own runtime folder (the user's and root's alone). Root's run
//     also takes this lock of the user who owns the folder of a font it is
//     about to revise: that is the one user whose runs may revise it too.
//     That user can keep root waiting for that font, up to the bound, and
//     for no other.
// Every wait is bounded; a run that does not get the lock in time stops
// with a result of its own and changes nothing. Each lock file is opened
// without following a link, without blocking, and used only when it is a
// regular file with one link, of the owner it must have, in a folder no one
// else may change; the kernel drops the lock when the holder ends, however
// it ends, so a killed run never leaves a lock held.
//
// A lock that cannot be had safely (no runtime folder, as for a user without
// a login session; a folder or file of the wrong owner) is not waited for:
// the run goes on without it, as runs did before there was a lock. Two runs
// at once then still change nothing but their own files: at worst one of
// them is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Cause.h"
#include "base/Status.h"

class RunLock {
  public:
    enum class State : uint8_t {
        Held,         // taken (at once, or after a wait)
        Busy,         // another run held it for the whole wait
        Unavailable,  // it cannot be had safely; not waited for
    };

    // How taking a lock went: its state and, when it is Busy or
    // Unavailable, why (the call that failed, or the check that refused).
    struct Outcome {
        State state = State::Held;
        Cause cause;
        bool operator==(State other) const { return state == other; }
    };

    // The name of the lock file in its folder.
    static constexpr const char* kFileName = "tokiwaza-update.lock";

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock of this process's runs: root's own, or the user's.
    // Waits up to `maxSeconds`; `onWait` is called once when the wait has
    // gone on for a moment (a wait of an instant says nothing).
    Outcome lockRun(double maxSeconds, const std::function<void()>& onWait);
    // Root only: also takes the lock of `uid`'s runs. A lock already held
    // by this object is held again at once.
    Outcome lockUser(uint32_t uid, double maxSeconds, const std::function<void()>& onWait);
    // Lets go of every lock this object holds.
    void release();

    // Whether any lock had to be waited for.
    bool waited() const { return m_bWaited; }

  private:
    // Opens the lock file in `folder` for `uid`, creating it when `bCreate`;
    // `fd` is -1 when it cannot be opened safely.
    static Status openLockFile(const std::string& folder, uint32_t uid, bool bCreate, int& fd);
    Outcome lockFile(int fd, double maxSeconds, const std::function<void()>& onWait);

    std::vector<int> m_fds;
    std::vector<uint32_t> m_users;
    bool m_bWaited = false;
};
