// A stream of bytes to and from another process: one descriptor to read
// from and one to write to (often the same socket). Reads and writes block;
// a peer that went away reads as the end of the stream and never raises
// SIGPIPE here.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteStream {
  public:
    // Takes over the descriptors (closes them) when `ownsDescriptors`.
    ByteStream(int readFd, int writeFd, bool ownsDescriptors);
    ByteStream() = default;
    ~ByteStream();
    ByteStream(ByteStream&& other) noexcept;
    ByteStream& operator=(ByteStream&& other) noexcept;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // The process's own standard input and output, not owned.
    static ByteStream standardStreams();

    bool isOpen() const { return m_readFd >= 0 || m_writeFd >= 0; }
    // Reads exactly `length` bytes. False at the end of the stream or on an
    // error; what was read of them is then unspecified.
    bool readExact(uint8_t* data, size_t length);
    // Writes all `length` bytes. False when the peer went away or on an error.
    bool writeAll(const uint8_t* data, size_t length);
    // Closes both directions.
    void close();

  private:
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_bOwns = false;
};
