// An open file of the platform, owned: closed by its destructor through the
// platform that opened it, moved, never copied. A file whose close must be
// heard (a written file) is closed with close(), which says how it went.
#pragma once

#include "platform/OwnedDescriptor.h"

class FileHandle : public OwnedDescriptor {
  public:
    FileHandle() : OwnedDescriptor(Kind::File) {}
    FileHandle(NoHandle) : FileHandle() {}  // NOLINT: implicit, for `= Platform::kNoFile`
    // Owns `descriptor`, which `platform` opened.
    FileHandle(Platform& platform, int descriptor)
        : OwnedDescriptor(Kind::File, platform, descriptor) {}
    FileHandle(FileHandle&&) noexcept = default;
    FileHandle& operator=(FileHandle&&) noexcept = default;

    // Closes the file now: success when the close reported no error, or
    // nothing was open. The handle holds nothing afterwards, either way.
    Status close() { return closeNow(); }
};
