#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/Platform.h"

namespace {

// A wait shorter than this says nothing: runs that meet for an instant (the
// end of one, the start of the next) go on without a word.
constexpr double kQuietWait = 1.0;
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the absolute folder `path` one component at a time, never through a
// symbolic link. -1 (errno set) when it cannot be.
int openFolderNoLinks(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int folder = ::open("/", kFolderFlags);
    size_t at = 1;
    while (folder >= 0 && at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        const int next = name == ".." ? (errno = EINVAL, -1)
                                      : ::openat(folder, name.c_str(), kFolderFlags);
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
    }
    return folder;
}

}  // namespace

RunLock::~RunLock() {
    release();
}

void RunLock::release() {
    for (const int fd : m_fds) {
        ::close(fd);  // the lock goes with the descriptor
    }
    m_fds.clear();
    m_users.clear();
}

int RunLock::openLockFile(const std::string& folderPath, uint32_t uid, bool bCreate) {
    const FileDescriptor folder(openFolderNoLinks(folderPath));
    struct stat st {};
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) {
        m_failure = SystemFailure{errno, "open"};
        return -1;
    }
    // A folder that no one but its owner (the user, or root) may change.
    if ((st.st_uid != uid && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        m_failure = SystemFailure{EPERM, "open"};
        return -1;
    }
    constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder.get(), kFileName, kOpen);
    bool bCreated = false;
    if (fd < 0 && errno == ENOENT && bCreate) {
        fd = ::openat(folder.get(), kFileName, kOpen | O_CREAT | O_EXCL, 0600);
        bCreated = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            fd = ::openat(folder.get(), kFileName, kOpen);
        }
    }
    if (fd < 0) {
        m_failure = SystemFailure{errno, "openat"};
        return -1;
    }
    FileDescriptor file(fd);
    // Root makes the lock file of a user's runs that user's own, so that
    // the user's runs can open it too.
    if (bCreated && uid != 0 && ::geteuid() == 0 &&
        ::fchown(file.get(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
        m_failure = SystemFailure{errno, "fchown"};
        return -1;
    }
    if (::fstat(file.get(), &st) != 0) {
        m_failure = SystemFailure{errno, "fstat"};
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != uid) {
        m_failure = SystemFailure{S_ISREG(st.st_mode) ? EPERM : EINVAL, "open"};
        return -1;
    }
    // Root's lock is root's alone: no one else may open it, so no one else
    // can hold it.
    if (uid == 0 && (st.st_mode & 077) != 0 && ::fchmod(file.get(), 0600) != 0) {
        m_failure = SystemFailure{errno, "fchmod"};
        return -1;
    }
    return file.release();
}

RunLock::State RunLock::lockFile(int fd, double maxSeconds, const std::function<void()>& onWait) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(std::max(0.0, maxSeconds));
    const auto quiet = start + std::chrono::duration<double>(std::min(kQuietWait, maxSeconds / 2));
    bool bTold = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fds.push_back(fd);
            return State::Held;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            m_failure = SystemFailure{errno, "flock"};
            ::close(fd);
            return State::Unavailable;
        }
        m_bWaited = true;
        const auto now = Clock::now();
        if (now >= deadline) {
            m_failure = SystemFailure{EWOULDBLOCK, "flock"};
            ::close(fd);
            return State::Busy;
        }
        if (!bTold && now >= quiet) {
            bTold = true;
            if (onWait) {
                onWait();
            }
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

RunLock::State RunLock::lockRun(double maxSeconds, const std::function<void()>& onWait) {
    Platform& platform = Platform::instance();
    const std::string runtime = platform.runtimeFolder();
    if (runtime.empty()) {
        m_failure = SystemFailure{ENOENT, "open"};
        return State::Unavailable;
    }
    const uint32_t uid = platform.effectiveUserId();
    const std::string folder = uid == 0 ? runtime : runtime + "/user/" + std::to_string(uid);
    const int fd = openLockFile(folder, uid, true);
    if (fd < 0) {
        return State::Unavailable;
    }
    const State state = lockFile(fd, maxSeconds, onWait);
    if (state == State::Held && uid != 0) {
        m_users.push_back(uid);
    }
    return state;
}

RunLock::State RunLock::lockUser(uint32_t uid, double maxSeconds,
                                 const std::function<void()>& onWait) {
    Platform& platform = Platform::instance();
    if (platform.effectiveUserId() != 0) {
        m_failure = SystemFailure{EPERM, "flock"};
        return State::Unavailable;
    }
    if (uid == 0 || std::find(m_users.begin(), m_users.end(), uid) != m_users.end()) {
        return State::Held;  // root's own lock, or one this object holds
    }
    const std::string runtime = platform.runtimeFolder();
    if (runtime.empty()) {
        m_failure = SystemFailure{ENOENT, "open"};
        return State::Unavailable;
    }
    const int fd = openLockFile(runtime + "/user/" + std::to_string(uid), uid, true);
    if (fd < 0) {
        return State::Unavailable;
    }
    const State state = lockFile(fd, maxSeconds, onWait);
    if (state == State::Held) {
        m_users.push_back(uid);
    }
    return state;
}
