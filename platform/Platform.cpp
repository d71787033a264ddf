#include "platform/Platform.h"

#include <atomic>
#include <new>

#include "platform/LinuxPlatform.h"

namespace {

LinuxPlatform& linuxPlatform() {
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
    gInstalled.store(platform, std::memory_order_release);
}

bool Platform::allocateBuffer(std::vector<uint8_t>& buffer, size_t size) {
    try {
        std::vector<uint8_t>(size, 0).swap(buffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
