/*
 * Spawns a program on one end of a Unix socket pair and keeps the other end as the stream. start()
 * refuses while a child is still recorded. wait() closes the stream before it blocks, so a child
 * reading its input sees the end and can finish, then clears the id, after which start() may be
 * used again.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// A descriptor of ours above the standard three, close-on-exec, so that the
// child's own 0, 1 and 2 can be made from it.
int aboveStandard(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    // If this process runs with descriptor 0 closed, socketpair can return 0; the copy then gets
    // the lowest free number from 3 up. The original is closed even when copying fails, so the
    // caller has only the result to close.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

}  // namespace

ChildProcess::~ChildProcess() { wait(); }

bool ChildProcess::start(const std::vector<std::string>& command) {
    if (m_pid >= 0 || command.empty() || command.front().empty() || command.front()[0] != '/') {
        return false;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    const int ours = aboveStandard(fds[0]);
    const int theirs = aboveStandard(fds[1]);
    if (ours < 0 || theirs < 0) {
        if (ours >= 0) {
            ::close(ours);
        }
        if (theirs >= 0) {
            ::close(theirs);
        }
        return false;
    }

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) {
        // The pointers borrow the strings of the command, which must stay unchanged until
        // posix_spawn returns.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The duplicates lose close-on-exec, so only descriptors 0 and 1 of the socket survive into
    // the program.
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with no signal blocked and every signal handled the
    // default way, whatever this process's threads have set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the child's end goes too: while it stayed open, reads here would not
    // see the end after the child exits.
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (error != 0) {
        ::close(ours);
        return false;
    }
    m_pid = pid;
    m_stream = ByteStream(ours, ours, true);
    return true;
}

int ChildProcess::wait() {
    m_stream.close();
    if (m_pid < 0) {
        return -1;
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    m_pid = -1;
    if (done < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // SIGKILL (9) gives 137; a child that exits with status 137 looks the same.
        return 128 + WTERMSIG(status);
    }
    return -1;
}
