#include "platform/ByteStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

ByteStream::ByteStream(int readFd, int writeFd, bool ownsDescriptors)
    : m_readFd(readFd), m_writeFd(writeFd), m_bOwns(ownsDescriptors) {}

ByteStream::~ByteStream() { close(); }

ByteStream::ByteStream(ByteStream&& other) noexcept
    : m_readFd(std::exchange(other.m_readFd, -1)),
      m_writeFd(std::exchange(other.m_writeFd, -1)),
      m_bOwns(std::exchange(other.m_bOwns, false)) {}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
    if (this != &other) {
        close();
        m_readFd = std::exchange(other.m_readFd, -1);
        m_writeFd = std::exchange(other.m_writeFd, -1);
        m_bOwns = std::exchange(other.m_bOwns, false);
    }
    return *this;
}

ByteStream ByteStream::standardStreams() { return ByteStream(STDIN_FILENO, STDOUT_FILENO, false); }

bool ByteStream::readExact(uint8_t* data, size_t length) {
    if (m_readFd < 0) {
        return false;
    }
    while (length > 0) {
        const ssize_t n = ::read(m_readFd, data, length);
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

bool ByteStream::writeAll(const uint8_t* data, size_t length) {
    if (m_writeFd < 0) {
        return false;
    }
    bool bSocket = true;
    while (length > 0) {
        // On a socket a peer that went away gives EPIPE instead of SIGPIPE;
        // a pipe needs SIGPIPE ignored by the process (PrivilegedProcess).
        ssize_t n = bSocket ? ::send(m_writeFd, data, length, MSG_NOSIGNAL) : -1;
        if (n < 0 && bSocket && errno == ENOTSOCK) {
            bSocket = false;
        }
        if (!bSocket) {
            n = ::write(m_writeFd, data, length);
        }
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

void ByteStream::close() {
    if (m_bOwns) {
        if (m_readFd >= 0) {
            ::close(m_readFd);
        }
        if (m_writeFd >= 0 && m_writeFd != m_readFd) {
            ::close(m_writeFd);
        }
    }
    m_readFd = -1;
    m_writeFd = -1;
    m_bOwns = false;
}
