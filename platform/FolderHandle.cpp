/*
 * Keeps a folder's descriptor together with the platform that has to close it, and empties both at
 * once on a move or a close. A negative descriptor becomes the empty state, in which closing
 * returns before the null platform pointer is used.
 */
#include "platform/FolderHandle.h"

#include <utility>

#include "platform/Platform.h"

FolderHandle::FolderHandle(Platform& platform, int descriptor)
    : m_platform(descriptor >= 0 ? &platform : nullptr),
      m_descriptor(descriptor < 0 ? -1 : descriptor) {}

FolderHandle::~FolderHandle() {
    close();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : m_platform(std::exchange(other.m_platform, nullptr)),
      m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        // The folder held so far is closed first, or its descriptor would be lost.
        close();
        m_platform = std::exchange(other.m_platform, nullptr);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

void FolderHandle::close() {
    if (m_descriptor < 0) {
        return;
    }
    Platform* platform = std::exchange(m_platform, nullptr);
    const int descriptor = std::exchange(m_descriptor, -1);
    platform->closeFolder(descriptor);
}
