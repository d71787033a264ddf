/*
 * Keeps files as byte vectors by path and answers the platform's file calls from them. Opening a
 * file or folder takes the next number and records its path in m_open; later calls go from number
 * to path to bytes. A handle therefore holds no copy: it reads whatever its path has at that
 * moment, and fails once the path is dropped. Closing removes the number, and numbers not found
 * there are passed on to the Linux platform.
 */
#include "fuzz/FuzzPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "base/PathTool.h"

FuzzPlatform& FuzzPlatform::installed() {
    static FuzzPlatform platform;
    // The initialiser of this static runs once, so later calls return the platform without setting
    // the instance again.
    static const bool bInstalled = [] {
        Platform::setInstance(&platform);
        return true;
    }();
    (void)bInstalled;
    return platform;
}

// Replaces earlier contents under the same path. The data must not point into the bytes already
// stored there, since assign overwrites them. A length of zero still leaves an existing, empty
// file.
void FuzzPlatform::putFile(const std::string& path, const uint8_t* data, size_t length) {
    std::vector<uint8_t>& file = m_files[path];
    file.assign(data, data + length);
}

// The pointer holds until the path is dropped; putting the file again changes the bytes behind it.
const std::vector<uint8_t>* FuzzPlatform::file(const std::string& path) const {
    const auto found = m_files.find(path);
    return found != m_files.end() ? &found->second : nullptr;
}

Status FuzzPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    const std::vector<uint8_t>* bytes = file(path);
    if (bytes == nullptr) {
        return Status::failed(ENOENT, "open");
    }
    // As the real platform reads: exactly the bytes.
    buffer.assign(bytes->begin(), bytes->end());
    return {};
}

Status FuzzPlatform::writeNewFile(const std::string&, const uint8_t*, size_t, uint32_t) {
    return Status::refused(EROFS, "open");
}

Status FuzzPlatform::createNewFile(const std::string&, const uint8_t*, size_t, uint32_t,
                                   bool& bNameTaken) {
    // Cleared so that the caller does not take the refusal for a name collision.
    bNameTaken = false;
    return Status::refused(EROFS, "open");
}

Status FuzzPlatform::openFileForReading(const std::string& path, bool, FileHandle& handle) {
    handle = kNoFile;
    if (file(path) == nullptr) {
        return Status::failed(ENOENT, "open");
    }
    handle = FileHandle(*this, m_nextHandle);
    // The increment comes after the handle was made from the same number, so handle and map entry
    // agree.
    m_open[m_nextHandle++] = path;
    return {};
}

Status FuzzPlatform::openFileSize(const FileHandle& handle, uint64_t& size) {
    const auto open = m_open.find(handle.descriptor());
    const std::vector<uint8_t>* bytes = open != m_open.end() ? file(open->second) : nullptr;
    if (bytes == nullptr) {
        return Status::failed(ENOENT, "open");
    }
    size = bytes->size();
    return {};
}

Status FuzzPlatform::readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                                size_t length) {
    const auto open = m_open.find(handle.descriptor());
    const std::vector<uint8_t>* bytes = open != m_open.end() ? file(open->second) : nullptr;
    // Testing the offset first keeps the subtraction from wrapping. With 10 bytes, offset 8 and
    // length 3 fail because 2 are left, while offset 10 and length 0 succeed. A read is never
    // short.
    if (bytes == nullptr || offset > bytes->size() || length > bytes->size() - offset) {
        return Status::failed(ENOENT, "open");
    }
    std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(offset), length, data);
    return {};
}

Status FuzzPlatform::closeFile(int descriptor) {
    // Erasing tells whether the number was one of this platform's own.
    if (m_open.erase(descriptor) == 1) {
        return {};
    }
    return LinuxPlatform::closeFile(descriptor);
}

Status FuzzPlatform::openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                            FolderHandle& folder) {
    folder = kNoFolder;
    // Paths in memory are absolute keys, so a folder relative to another open folder is refused.
    if (base != kNoFolder || path.empty() || path[0] != '/') {
        return Status::failed(ENOENT, "open");
    }
    folder = FolderHandle(*this, m_nextHandle);
    m_open[m_nextHandle++] = path;
    return {};
}

void FuzzPlatform::closeFolder(int descriptor) {
    if (m_open.erase(descriptor) == 0) {
        LinuxPlatform::closeFolder(descriptor);
    }
}

Status FuzzPlatform::readLinkIn(const FolderHandle&, const std::string&, std::string&) {
    return Status::failed(ENOENT, "open");
}

Status FuzzPlatform::openFileIn(const FolderHandle& folder, const std::string& name,
                                FileHandle& handle, FileIdentity& identity) {
    handle = kNoFile;
    const auto found = m_open.find(folder.descriptor());
    if (found == m_open.end()) {
        return Status::failed(ENOENT, "open");
    }
    // The folder's recorded path and the name must join to the exact key used in putFile, as
    // /fuzz/fonts and font.otf give /fuzz/fonts/font.otf.
    const std::string path = PathTool::appendingPathComponent(found->second, name);
    if (file(path) == nullptr) {
        return Status::failed(ENOENT, "open");
    }
    // The identity carries the handle number, so two opens of the same file get different
    // identities.
    identity = FileIdentity{1, static_cast<uint64_t>(m_nextHandle)};
    handle = FileHandle(*this, m_nextHandle);
    m_open[m_nextHandle++] = path;
    return {};
}

Status FuzzPlatform::readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) {
    const auto found = m_open.find(handle.descriptor());
    if (found == m_open.end()) {
        return Status::failed(EBADF, "fstat");
    }
    return readFile(found->second, buffer);
}

Status FuzzPlatform::openFileAttributes(const FileHandle& handle, FileAttributes& attributes) {
    // Fixed attributes are given for any open number; the file's bytes are not consulted.
    if (m_open.count(handle.descriptor()) == 0) {
        return Status::failed(ENOENT, "open");
    }
    attributes = FileAttributes{0644, 0, 0};
    return {};
}

bool FuzzPlatform::linkExists(const std::string& path) {
    return m_files.count(path) != 0 || LinuxPlatform::linkExists(path);
}
