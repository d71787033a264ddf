#include "platform/UserChild.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Status of a child that could not take the account's rights.
constexpr int kCannotBecome = 125;

// The child's side until `body`: the account's rights, a clean environment
// and the one descriptor it writes to, as descriptor 3.
bool becomeChild(const UserChild::Account* account, int answer, int program = -1) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::signal(signal, SIG_DFL);
        }
    }
    // Both above 3 first, so that neither lands on a descriptor the other
    // is then put in: what a library says on standard error must not mix
    // with the answer.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int nullAbove = null < 0 ? -1 : ::fcntl(null, F_DUPFD_CLOEXEC, 10);
    const int answerAbove = ::fcntl(answer, F_DUPFD_CLOEXEC, 10);
    const int programAbove = program < 0 ? -1 : ::fcntl(program, F_DUPFD_CLOEXEC, 10);
    if (nullAbove < 0 || answerAbove < 0 || (program >= 0 && programAbove < 0)) {
        return false;
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(nullAbove, fd) != fd) {
            return false;
        }
    }
    if (::dup2(answerAbove, 3) != 3) {
        return false;
    }
    // The program to execute, if any, as descriptor 4 (closed by the exec).
    unsigned int firstClosed = 4;
    if (program >= 0) {
        if (::dup3(programAbove, 4, O_CLOEXEC) != 4) {
            return false;
        }
        firstClosed = 5;
    }
    // Nothing else of this process stays open in the child: not the run
    // lock, not a font, not the terminal.
    if (::syscall(SYS_close_range, firstClosed, UINT_MAX, 0U) != 0) {
        for (int fd = static_cast<int>(firstClosed); fd < 1024; ++fd) {
            ::close(fd);
        }
    }
    if (::chdir("/") != 0) {
        return false;
    }
    if (account != nullptr) {
        if (::setgroups(account->groups.size(), account->groups.data()) != 0 ||
            ::setresgid(account->gid, account->gid, account->gid) != 0 ||
            ::setresuid(account->uid, account->uid, account->uid) != 0) {
            return false;
        }
        uid_t real = 0;
        uid_t effective = 0;
        uid_t saved = 0;
        if (::getresuid(&real, &effective, &saved) != 0 || real != account->uid ||
            effective != account->uid || saved != account->uid) {
            return false;
        }
        // The kernel made the child undumpable when its user changed; it
        // stays so, whatever a library might ask.
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    return true;
}

// Each user's own folders, not the ones this process was started with.
constexpr const char* kDroppedVariables[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// The child's environment, in the child itself (a forked copy that runs
// `body`): the account's HOME, USER and LOGNAME, none of the XDG folders.
void setChildEnvironment(const UserChild::Account* account) {
    if (account != nullptr) {
        ::setenv("HOME", account->home.c_str(), 1);
        ::setenv("USER", account->name.c_str(), 1);
        ::setenv("LOGNAME", account->name.c_str(), 1);
    }
    for (const char* name : kDroppedVariables) {
        ::unsetenv(name);
    }
}

// The same environment as a list for execve, made before the fork: between
// the fork and the exec the child calls nothing that allocates, since
// another thread of this process may have held an allocator's lock when it
// was copied.
std::vector<std::string> childEnvironment(const UserChild::Account* account) {
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        bool bDropped = std::find(std::begin(kDroppedVariables), std::end(kDroppedVariables),
                                  name) != std::end(kDroppedVariables);
        if (account != nullptr) {
            bDropped = bDropped || name == "HOME" || name == "USER" || name == "LOGNAME";
        }
        if (!bDropped) {
            variables.push_back(variable);
        }
    }
    if (account != nullptr) {
        variables.push_back("HOME=" + account->home);
        variables.push_back("USER=" + account->name);
        variables.push_back("LOGNAME=" + account->name);
    }
    return variables;
}

// Pointers to the texts of `texts`, ended by a null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::optional<UserChild::Account> UserChild::account(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    Account account;
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    account.name = found->pw_name;
    account.home = found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "/";
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        account.groups.resize(static_cast<size_t>(count));
        int asked = count;
        if (::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &asked) >= 0) {
            account.groups.resize(static_cast<size_t>(asked));
            return account;
        }
        count = std::max(asked, count * 2);
    }
    account.groups = {found->pw_gid};
    return account;
}

UserChild::Result UserChild::run(const Account* account, double seconds,
                                 const std::function<int(int)>& body) {
    return start(seconds, [&](int answer) {
        if (!becomeChild(account, answer)) {
            ::_exit(kCannotBecome);
        }
        setChildEnvironment(account);
        // _exit, not exit: nothing of this process's own (its buffered
        // output, its handlers at exit) runs twice.
        ::_exit(body(3));
    });
}

UserChild::Result UserChild::runProgram(const Account* account, double seconds, int program,
                                        const std::vector<std::string>& args) {
    if (program < 0 || args.empty()) {
        return Result{};
    }
    std::vector<std::string> arguments = args;
    std::vector<std::string> environment = childEnvironment(account);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    return start(seconds, [&](int answer) {
        // Only system calls until the exec: no allocation, no lock.
        if (becomeChild(account, answer, program)) {
            ::syscall(SYS_execveat, 4, "", argv.data(), envp.data(), AT_EMPTY_PATH);
        }
        ::_exit(kCannotBecome);
    });
}

UserChild::Result UserChild::start(double seconds, const std::function<void(int)>& inChild) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return Result{};
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return Result{};
    }
    if (pid == 0) {
        ::close(pipe[0]);
        inChild(pipe[1]);
        ::_exit(kCannotBecome);
    }
    ::close(pipe[1]);
    return collect(pid, pipe[0], seconds);
}

UserChild::Result UserChild::collect(pid_t pid, int answer, double seconds) {
    Result result;

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, seconds)));
    bool bTimedOut = false;
    uint8_t chunk[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            bTimedOut = true;
            break;
        }
        pollfd entry{answer, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;  // the deadline is checked above
        }
        const ssize_t got = ::read(answer, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the child closed its end: it has ended, or is ending
        }
        const size_t room = kOutputLimit - std::min(kOutputLimit, result.output.size());
        result.output.insert(result.output.end(), chunk,
                             chunk + std::min(room, static_cast<size_t>(got)));
    }
    ::close(answer);
    // A child that closed its end may still run: it too is waited for only
    // until the deadline.
    int status = 0;
    pid_t done = -1;
    for (;;) {
        if (!bTimedOut) {
            done = ::waitpid(pid, &status, WNOHANG);
            if (done == 0 && Clock::now() < deadline) {
                ::usleep(5000);
                continue;
            }
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done != 0) {
                break;  // ended (or, with no child to wait for, nothing to kill)
            }
            bTimedOut = true;
        }
        ::kill(pid, SIGKILL);
        do {
            done = ::waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        break;
    }
    if (bTimedOut) {
        result.end = End::TimedOut;
    } else if (done == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        result.end = result.status == kCannotBecome ? End::NotRun : End::Exited;
    } else {
        result.end = End::Killed;
    }
    return result;
}
