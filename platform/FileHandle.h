// An open file of the platform, owned: closed by its destructor through the
// platform that opened it, moved, never copied. A file whose close must be
// heard (a written file) is closed with close(), which says how it went.
#pragma once

class Platform;

// The value of a handle that holds nothing: Platform::kNoFile and
// Platform::kNoFolder.
struct NoHandle {};

class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(NoHandle) {}  // NOLINT: implicit, so that `= Platform::kNoFile` reads as before
    // Owns `descriptor`, which `platform` opened.
    FileHandle(Platform& platform, int descriptor);
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    // The descriptor, for the platform that opened it; -1 when none.
    int descriptor() const { return m_descriptor; }
    // Closes the file now: true when the close reported no error, or nothing
    // was open. The handle holds nothing afterwards, either way.
    bool close();

    bool operator==(NoHandle) const { return !isOpen(); }

  private:
    Platform* m_platform = nullptr;
    int m_descriptor = -1;
};
