// An open folder of the platform, owned: closed by its destructor through
// the platform that opened it, moved, never copied.
#pragma once

#include "platform/OwnedDescriptor.h"

class FolderHandle : public OwnedDescriptor {
  public:
    FolderHandle() : OwnedDescriptor(Kind::Folder) {}
    FolderHandle(NoHandle) : FolderHandle() {}  // NOLINT: implicit, for `= Platform::kNoFolder`
    // Owns `descriptor`, a folder that `platform` opened.
    FolderHandle(Platform& platform, int descriptor)
        : OwnedDescriptor(Kind::Folder, platform, descriptor) {}
    FolderHandle(FolderHandle&&) noexcept = default;
    FolderHandle& operator=(FolderHandle&&) noexcept = default;

    // Closes the folder now; the handle holds nothing afterwards.
    void close() { static_cast<void>(closeNow()); }
};
