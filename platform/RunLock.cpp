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
#include "platform/FolderResolver.h"
#include "platform/Platform.h"

namespace {

// A wait shorter than this says nothing: runs that meet for an instant (the
// end of one, the start of the next) go on without a word.
constexpr double kQuietWait = 1.0;
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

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

Status RunLock::openLockFile(const std::string& folderPath, uint32_t uid, bool bCreate, int& fd) {
    fd = -1;
    // The folder's path is absolute and passes through no link.
    int folderFd = -1;
    const Status resolved = !folderPath.empty() && folderPath[0] == '/'
                                ? FolderResolver::open(AT_FDCWD, folderPath, folderFd)
                                : Status::refused(EINVAL, "open");
    const FileDescriptor folder(folderFd);
    if (!resolved) {
        return resolved;
    }
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) {
        return Status::failed(errno, "fstat");
    }
    // A folder that no one but its owner (the user, or root) may change.
    if ((st.st_uid != uid && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Status::refused(EPERM, "open");
    }
    constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int opened = ::openat(folder.get(), kFileName, kOpen);
    bool bCreated = false;
    if (opened < 0 && errno == ENOENT && bCreate) {
        opened = ::openat(folder.get(), kFileName, kOpen | O_CREAT | O_EXCL, 0600);
        bCreated = opened >= 0;
        if (opened < 0 && errno == EEXIST) {
            opened = ::openat(folder.get(), kFileName, kOpen);
        }
    }
    if (opened < 0) {
        return Status::failed(errno, "openat");
    }
    FileDescriptor file(opened);
    // Root makes the lock file of a user's runs that user's own, so that
    // the user's runs can open it too.
    if (bCreated && uid != 0 && ::geteuid() == 0 &&
        ::fchown(file.get(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0) {
        return Status::failed(errno, "fchown");
    }
    if (::fstat(file.get(), &st) != 0) {
        return Status::failed(errno, "fstat");
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != uid) {
        return Status::refused(S_ISREG(st.st_mode) ? EPERM : EINVAL, "open");
    }
    // Root's lock is root's alone: no one else may open it, so no one else
    // can hold it.
    if (uid == 0 && (st.st_mode & 077) != 0 && ::fchmod(file.get(), 0600) != 0) {
        return Status::failed(errno, "fchmod");
    }
    fd = file.release();
    return {};
}

RunLock::Outcome RunLock::lockFile(int fd, double maxSeconds, const std::function<void()>& onWait) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(std::max(0.0, maxSeconds));
    const auto quiet = start + std::chrono::duration<double>(std::min(kQuietWait, maxSeconds / 2));
    bool bTold = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fds.push_back(fd);
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            const Cause cause = Cause::system(errno, "flock");
            ::close(fd);
            return {State::Unavailable, cause};
        }
        m_bWaited = true;
        const auto now = Clock::now();
        if (now >= deadline) {
            ::close(fd);
            return {State::Busy, Cause::system(EWOULDBLOCK, "flock")};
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

RunLock::Outcome RunLock::lockRun(double maxSeconds, const std::function<void()>& onWait) {
    Platform& platform = Platform::instance();
    const std::string runtime = platform.runtimeFolder();
    if (runtime.empty()) {
        return {State::Unavailable, Cause::refused(ENOENT, "open")};
    }
    const uint32_t uid = platform.effectiveUserId();
    const std::string folder = uid == 0 ? runtime : runtime + "/user/" + std::to_string(uid);
    int fd = -1;
    if (Status opened = openLockFile(folder, uid, true, fd); !opened) {
        return {State::Unavailable, opened.cause()};
    }
    const Outcome outcome = lockFile(fd, maxSeconds, onWait);
    if (outcome.state == State::Held && uid != 0) {
        m_users.push_back(uid);
    }
    return outcome;
}

RunLock::Outcome RunLock::lockUser(uint32_t uid, double maxSeconds,
                                   const std::function<void()>& onWait) {
    Platform& platform = Platform::instance();
    if (platform.effectiveUserId() != 0) {
        return {State::Unavailable, Cause::refused(EPERM, "flock")};
    }
    if (uid == 0 || std::find(m_users.begin(), m_users.end(), uid) != m_users.end()) {
        return {};  // root's own lock, or one this object holds
    }
    const std::string runtime = platform.runtimeFolder();
    if (runtime.empty()) {
        return {State::Unavailable, Cause::refused(ENOENT, "open")};
    }
    int fd = -1;
    if (Status opened = openLockFile(runtime + "/user/" + std::to_string(uid), uid, true, fd);
        !opened) {
        return {State::Unavailable, opened.cause()};
    }
    const Outcome outcome = lockFile(fd, maxSeconds, onWait);
    if (outcome.state == State::Held) {
        m_users.push_back(uid);
    }
    return outcome;
}
