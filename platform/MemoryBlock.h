// A block of bytes the platform hands out: a fresh zero-filled image, a
// read-only mapping of a file, or bytes held on the heap (a copy of a file
// that could not be mapped, or the bytes a test platform serves). The block
// owns its memory and gives it back when it is released or destroyed;
// nothing may refer into it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MemoryBlock {
  public:
    MemoryBlock() = default;
    ~MemoryBlock() { release(); }
    MemoryBlock(MemoryBlock&& other) noexcept { take(other); }
    MemoryBlock& operator=(MemoryBlock&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    const uint8_t* data() const { return m_pData; }
    // The same bytes to write into: only a writable block may be written.
    uint8_t* data() { return m_pData; }
    bool isWritable() const { return m_bWritable; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Gives the memory back; the block is empty afterwards.
    void release();
    // For a read-only mapping of a file: lets go of the pages this process
    // holds of it (the file's pages stay in the system's cache and come
    // back, unchanged, on the next read). Other blocks keep everything.
    void dropResidentPages();

    // The first `size` bytes of `bytes`, kept on the heap, writable.
    static MemoryBlock fromBytes(std::vector<uint8_t>&& bytes, size_t size);
    // A mapping of `mappedLength` bytes at `address`, unmapped on release,
    // whose first `size` bytes are the block. Only for the platform.
    static MemoryBlock fromMapping(void* address, size_t mappedLength, size_t size, bool writable);

  private:
    void take(MemoryBlock& other) noexcept;

    uint8_t* m_pData = nullptr;
    size_t m_size = 0;
    bool m_bWritable = false;
    void* m_pMapping = nullptr;
    size_t m_mappedLength = 0;
    std::vector<uint8_t> m_heap;
};
