// The retry loop of the system calls that move part of a buffer at a time
// (read, write, send, getrandom). Only for platform/.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// Repeats `move(at, remaining)` until all `length` bytes at `data` have
// moved. False on an error other than EINTR, or when a call moves nothing
// (the end of a stream).
template <typename Byte, typename Move>
bool moveAll(Byte* data, size_t length, Move move) {
    while (length > 0) {
        const ssize_t n = move(data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
