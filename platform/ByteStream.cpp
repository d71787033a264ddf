/*
 * Moves bytes over a pair of descriptors and reports success only when the full length has passed.
 * One flag covers the ownership of both descriptors: a move hands over descriptors and flag
 * together, and close() resets all three, so closing again or destroying a closed stream does
 * nothing.
 */
#include "platform/ByteStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/MoveAll.h"

ByteStream::ByteStream(int readFd, int writeFd, bool ownsDescriptors)
    : m_readFd(readFd), m_writeFd(writeFd), m_bOwns(ownsDescriptors) {}

ByteStream::~ByteStream() { close(); }

ByteStream::ByteStream(ByteStream&& other) noexcept
    : m_readFd(std::exchange(other.m_readFd, -1)),
      m_writeFd(std::exchange(other.m_writeFd, -1)),
      m_bOwns(std::exchange(other.m_bOwns, false)) {}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
    if (this != &other) {
        // Without this, descriptors the target already owned would leak when its fields are
        // overwritten.
        close();
        m_readFd = std::exchange(other.m_readFd, -1);
        m_writeFd = std::exchange(other.m_writeFd, -1);
        m_bOwns = std::exchange(other.m_bOwns, false);
    }
    return *this;
}

ByteStream ByteStream::standardStreams() { return ByteStream(STDIN_FILENO, STDOUT_FILENO, false); }

bool ByteStream::readExact(uint8_t* data, size_t length) {
    const int fd = m_readFd;
    return fd >= 0 &&
           moveAll(data, length, [fd](uint8_t* at, size_t n) { return ::read(fd, at, n); });
}

bool ByteStream::writeAll(const uint8_t* data, size_t length) {
    const int fd = m_writeFd;
    if (fd < 0) {
        return false;
    }
    // Kept outside the lambda so it lasts across chunks: a pipe costs one failed send per call,
    // and the later chunks go straight to write.
    bool bSocket = true;
    return moveAll(data, length, [fd, &bSocket](const uint8_t* at, size_t n) {
        // On a socket a peer that went away gives EPIPE instead of SIGPIPE;
        // a pipe needs SIGPIPE ignored by the process (PrivilegedProcess).
        if (bSocket) {
            const ssize_t sent = ::send(fd, at, n, MSG_NOSIGNAL);
            if (sent >= 0 || errno != ENOTSOCK) {
                return sent;
            }
            bSocket = false;
        }
        return ::write(fd, at, n);
    });
}

void ByteStream::close() {
    if (m_bOwns) {
        if (m_readFd >= 0) {
            ::close(m_readFd);
        }
        // One socket may serve both directions; a second close could hit a descriptor opened
        // meanwhile under the same number.
        if (m_writeFd >= 0 && m_writeFd != m_readFd) {
            ::close(m_writeFd);
        }
    }
    m_readFd = -1;
    m_writeFd = -1;
    m_bOwns = false;
}
