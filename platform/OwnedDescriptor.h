// What a FileHandle and a FolderHandle share: a descriptor owned together
// with the platform that opened it, closed through that platform when the
// owner goes or is assigned over, moved, never copied.
#pragma once

#include <cstdint>

#include "base/Status.h"

class Platform;

// The value of a handle that holds nothing: Platform::kNoFile and
// Platform::kNoFolder.
struct NoHandle {};

class OwnedDescriptor {
  public:
    bool isOpen() const { return m_descriptor >= 0; }
    // The descriptor, for the platform that opened it; -1 when none.
    int descriptor() const { return m_descriptor; }
    bool operator==(NoHandle) const { return !isOpen(); }

  protected:
    enum class Kind : uint8_t { File, Folder };
    explicit OwnedDescriptor(Kind kind) : m_kind(kind) {}
    // Owns `descriptor` (nothing when it is negative), which `platform` opened.
    OwnedDescriptor(Kind kind, Platform& platform, int descriptor);
    ~OwnedDescriptor();
    OwnedDescriptor(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    // Closes now through the platform; nothing is held afterwards, either
    // way. What the close said: success when nothing was open, and for a
    // folder.
    Status closeNow();

  private:
    Platform* m_platform = nullptr;
    int m_descriptor = -1;
    Kind m_kind;
};
