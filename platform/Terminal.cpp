/*
 * Asks the kernel about the stream's descriptor on each call, so a resized window shows in the
 * next answer.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int descriptorOf(Terminal::Stream stream) {
    return stream == Terminal::Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool Terminal::isTerminal(Stream stream) { return isatty(descriptorOf(stream)) == 1; }

size_t Terminal::columns(Stream stream, size_t fallback) {
    struct winsize size {};
    // A terminal can report 0 columns when its size was never set.
    if (ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return fallback;
    }
    return size.ws_col;
}
