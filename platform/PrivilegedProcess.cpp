/*
 * Runs every step even when an earlier one failed, and only the result remembers the failure.
 */
#include "platform/PrivilegedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

bool PrivilegedProcess::prepare() {
    bool bOK = true;
    // A closed standard descriptor would be taken by the next file opened.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            // open() hands out the lowest free number, so going upwards from 0 makes it fill the
            // closed descriptor itself; any other number counts as a failed step.
            bOK = bOK && opened == fd;
        }
    }
    bOK = ::clearenv() == 0 && bOK;
    bOK = ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1) == 0 && bOK;
    bOK = ::chdir("/") == 0 && bOK;
    ::umask(022);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bOK = ::sigaction(SIGPIPE, &ignore, nullptr) == 0 && bOK;
    return bOK;
}
