/*
 * Keeps a block's bytes in one of two places, a mapping or a heap vector, and hands them from
 * block to block without copying. A non-null m_pMapping marks the mapping, which release() must
 * unmap.
 */
#include "platform/MemoryBlock.h"

#include <sys/mman.h>

#include <utility>

void MemoryBlock::release() {
    if (m_pMapping != nullptr) {
        ::munmap(m_pMapping, m_mappedLength);
    }
    m_pMapping = nullptr;
    m_mappedLength = 0;
    // Swapping with an empty vector frees the memory; clear() would keep the capacity.
    std::vector<uint8_t>().swap(m_heap);
    m_pData = nullptr;
    m_size = 0;
    m_bWritable = false;
}

// A writable anonymous mapping would lose its contents and read as zeros afterwards, hence the
// test.
void MemoryBlock::dropResidentPages() {
    if (m_pMapping != nullptr && !m_bWritable) {
        ::madvise(m_pMapping, m_mappedLength, MADV_DONTNEED);
    }
}

MemoryBlock MemoryBlock::fromBytes(std::vector<uint8_t>&& bytes, size_t size) {
    MemoryBlock block;
    block.m_heap = std::move(bytes);
    block.m_size = size <= block.m_heap.size() ? size : block.m_heap.size();
    block.m_pData = block.m_heap.data();
    block.m_bWritable = true;
    return block;
}

MemoryBlock MemoryBlock::fromMapping(void* address, size_t mappedLength, size_t size,
                                     bool writable) {
    MemoryBlock block;
    block.m_pMapping = address;
    block.m_mappedLength = mappedLength;
    block.m_pData = static_cast<uint8_t*>(address);
    block.m_size = size <= mappedLength ? size : mappedLength;
    block.m_bWritable = writable;
    return block;
}

// Overwrites without freeing, so a block that holds memory must be released first. Moving the
// vector keeps its buffer, so m_pData stays valid.
void MemoryBlock::take(MemoryBlock& other) noexcept {
    m_pData = std::exchange(other.m_pData, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_bWritable = std::exchange(other.m_bWritable, false);
    m_pMapping = std::exchange(other.m_pMapping, nullptr);
    m_mappedLength = std::exchange(other.m_mappedLength, 0);
    m_heap = std::move(other.m_heap);
    other.m_heap.clear();
}
