/*
 * Pairs a descriptor with the platform that closes it. Both are set or both are empty, since a
 * negative descriptor is stored as -1 with a null platform; close() relies on this and checks only
 * the descriptor.
 */
#include "platform/FileHandle.h"

#include <utility>

#include "platform/Platform.h"

FileHandle::FileHandle(Platform& platform, int descriptor)
    : m_platform(descriptor >= 0 ? &platform : nullptr),
      m_descriptor(descriptor < 0 ? -1 : descriptor) {}

FileHandle::~FileHandle() {
    close();
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_platform(std::exchange(other.m_platform, nullptr)),
      m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_platform = std::exchange(other.m_platform, nullptr);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

bool FileHandle::close() {
    if (m_descriptor < 0) {
        return true;
    }
    // Emptied before the call, so a failed close is not tried again.
    Platform* platform = std::exchange(m_platform, nullptr);
    const int descriptor = std::exchange(m_descriptor, -1);
    return platform->closeFile(descriptor);
}
