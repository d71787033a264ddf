/*
 * Closes an owned descriptor at most once: the destructor and move assignment both go through
 * closeNow, and a move empties its source. m_platform is set exactly when m_descriptor is not
 * negative, so closeNow uses it unchecked.
 */
#include "platform/OwnedDescriptor.h"

#include <utility>

#include "platform/Platform.h"

OwnedDescriptor::OwnedDescriptor(Kind kind, Platform& platform, int descriptor)
    : m_platform(descriptor >= 0 ? &platform : nullptr),
      m_descriptor(descriptor >= 0 ? descriptor : -1),
      m_kind(kind) {}

OwnedDescriptor::~OwnedDescriptor() {
    static_cast<void>(closeNow());
}

OwnedDescriptor::OwnedDescriptor(OwnedDescriptor&& other) noexcept
    : m_platform(std::exchange(other.m_platform, nullptr)),
      m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_kind(other.m_kind) {}

// m_kind is not carried over, so both sides must be of the same kind.
OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
        static_cast<void>(closeNow());
        m_platform = std::exchange(other.m_platform, nullptr);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Status OwnedDescriptor::closeNow() {
    if (m_descriptor < 0) {
        return {};
    }
    // Emptied before the close, so that a failed close is not tried again.
    Platform* platform = std::exchange(m_platform, nullptr);
    const int descriptor = std::exchange(m_descriptor, -1);
    if (m_kind == Kind::Folder) {
        platform->closeFolder(descriptor);
        return {};
    }
    return platform->closeFile(descriptor);
}
