// An open folder of the platform, owned: closed by its destructor through
// the platform that opened it, moved, never copied.
#pragma once

#include "platform/FileHandle.h"

class Platform;

class FolderHandle {
  public:
    FolderHandle() = default;
    FolderHandle(NoHandle) {}  // NOLINT: implicit, so that `= Platform::kNoFolder` reads as before
    // Owns `descriptor`, a folder that `platform` opened.
    FolderHandle(Platform& platform, int descriptor);
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    // The descriptor, for the platform that opened it; -1 when none.
    int descriptor() const { return m_descriptor; }
    // Closes the folder now; the handle holds nothing afterwards.
    void close();

    bool operator==(NoHandle) const { return !isOpen(); }

  private:
    Platform* m_platform = nullptr;
    int m_descriptor = -1;
};
