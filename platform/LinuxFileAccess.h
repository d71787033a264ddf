// The file steps the Linux platform's files share: opening a regular file
// without waiting, reading and writing it whole, and the sticky-bit rule of
// deleting. Only for platform/.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "base/Status.h"

class LinuxFileAccess {
  public:
    // The failure of the system call `call`, with errno as its cause.
    static Status failed(const char* call);
    // A refusal of the platform's own, named by `error` and by the call whose
    // answer was refused; marked as ours, not the kernel's.
    static Status refused(int error, const char* call);
    // The error that says why something of `mode` is not a regular file to
    // open: EISDIR for a folder, ELOOP for a link, EINVAL for anything else
    // (a FIFO, a socket, a device).
    static int notRegularError(unsigned int mode);

    // The may-delete rule, answered from the folder's descriptor: the folder
    // is writable and searchable by this process and, when it has the sticky
    // bit, the process is root or owns the folder or the file. The file is
    // the open `fileFd`, or, with fileFd -1, the entry `name` of the folder
    // itself (a link is not followed); an entry that does not exist counts by
    // the folder alone.
    static Status mayDeleteIn(int folderFd, int fileFd, const char* name);

    // Writes all `length` bytes.
    static Status writeAll(int fd, const uint8_t* data, size_t length);

    // Reads up to `length` bytes of the file from `offset` on, stopping early
    // only where the file ends; `done` is the count read.
    static Status preadUpTo(int fd, uint8_t* data, size_t length, uint64_t offset, size_t& done);

    // Opens a regular file for reading without ever waiting: O_NONBLOCK, so that
    // a pipe swapped in at the last moment cannot block the open, and O_NOCTTY.
    // What is at the name is looked at first, so that a pipe, a device or a
    // socket is not even opened; the descriptor must then be that same regular
    // file. `flags` adds O_NOFOLLOW where a link is not to be followed.
    // `fd` is the open descriptor, or -1 with the cause returned when it
    // cannot be opened or is refused.
    static Status openRegularFile(int dirfd, const char* name, int flags, struct stat& st, int& fd);

    // A test's way into the moment between the look at a name and its open
    // in openRegularFile, where another process could swap what is at the
    // name: `seam` runs there, with the folder and the name, until it is set
    // to nullptr again. Only for tests.
    using OpenSeam = void (*)(int dirfd, const char* name);
    static void setOpenSeam(OpenSeam seam);
};
