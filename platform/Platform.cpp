/*
 * Chooses the platform object the program talks to and supplies default versions of its memory and
 * file operations. The defaults work on heap vectors: views and images wrap one in a MemoryBlock,
 * and a file made of runs is joined into one buffer for createNewFile. A platform that overrides
 * only the basic reads and writes thus gets the rest.
 */
#include "platform/Platform.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/LinuxPlatform.h"

namespace {

LinuxPlatform& linuxPlatform() {
    // Built on the first call that finds nothing installed.
    static LinuxPlatform platform;
    return platform;
}

std::atomic<Platform*> gInstalled{nullptr};

}  // namespace

Platform& Platform::instance() {
    Platform* installed = gInstalled.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : linuxPlatform();
}

void Platform::setInstance(Platform* platform) {
    // The pointer is not owned: the object must outlive its use. Null brings back the Linux
    // platform.
    gInstalled.store(platform, std::memory_order_release);
}

uint32_t Platform::effectiveUserId() {
    return static_cast<uint32_t>(::geteuid());
}

std::string Platform::runtimeFolder() {
    return "/run";
}

unsigned Platform::usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may run on, which can be fewer than are online. The call
    // fails where the kernel's mask is larger than cpu_set_t, hence the fallback.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

Status Platform::allocateBuffer(std::vector<uint8_t>& buffer, size_t size) {
    try {
        // The new vector is complete before the swap, so running out of memory leaves `buffer`
        // unchanged.
        std::vector<uint8_t>(size, 0).swap(buffer);
    } catch (const std::bad_alloc&) {
        return Status::refused(ENOMEM, "malloc");
    }
    return {};
}

// A platform whose allocateImage calls reserveImage must override this too, or the two would call
// each other without end.
Status Platform::reserveImage(MemoryBlock& block, size_t size) {
    return allocateImage(block, size);
}

Status Platform::createNewFileFromRuns(const std::string& path, const std::vector<ByteRun>& runs,
                                       uint32_t permissions, bool& bNameTaken) {
    bNameTaken = false;
    size_t total = 0;
    for (const ByteRun& run : runs) {
        // Compared by subtraction because the sum itself could wrap round to a small total, and
        // the copies below would overrun the buffer.
        if (run.length > SIZE_MAX - total) {
            return Status::refused(EOVERFLOW, "write");
        }
        total += run.length;
    }
    std::vector<uint8_t> bytes;
    if (Status allocated = allocateBuffer(bytes, total); !allocated) {
        return allocated;
    }
    size_t at = 0;
    for (const ByteRun& run : runs) {
        // An empty run may have a null pointer, which memcpy must not be given.
        if (run.length > 0) {
            std::memcpy(bytes.data() + at, run.data, run.length);
            at += run.length;
        }
    }
    return createNewFile(path, bytes.data(), bytes.size(), permissions, bNameTaken);
}

Status Platform::allocateImage(MemoryBlock& block, size_t size) {
    std::vector<uint8_t> bytes;
    if (Status allocated = allocateBuffer(bytes, size); !allocated) {
        return allocated;
    }
    block = MemoryBlock::fromBytes(std::move(bytes), size);
    return {};
}

Status Platform::viewOpenFile(const FileHandle& handle, MemoryBlock& block) {
    std::vector<uint8_t> bytes;
    if (Status read = readOpenFile(handle, bytes); !read) {
        return read;
    }
    const size_t length = bytes.size();
    block = MemoryBlock::fromBytes(std::move(bytes), length);
    return {};
}

Status Platform::viewFile(const std::string& path, MemoryBlock& block) {
    std::vector<uint8_t> bytes;
    if (Status read = readFile(path, bytes); !read) {
        return read;
    }
    const size_t length = bytes.size();
    block = MemoryBlock::fromBytes(std::move(bytes), length);
    return {};
}
