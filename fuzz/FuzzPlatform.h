// The platform of the fuzz targets: the Linux platform, except that the
// files a target puts here are read from memory: whole by path, in parts,
// or through the folder-relative calls the update job loads the installed
// font with. No input ever reaches the disk, and a target runs as fast as
// the engine does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/LinuxPlatform.h"

class FuzzPlatform : public LinuxPlatform {
  public:
    // The platform, installed as Platform::instance() on the first call.
    static FuzzPlatform& installed();

    // From now on readFile(path), the reads in parts of the path, and
    // openFileIn and readOpenFile on its folder and name give these bytes.
    void putFile(const std::string& path, const uint8_t* data, size_t length);
    void putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        putFile(path, bytes.data(), bytes.size());
    }

    // From now on the path holds nothing in memory.
    void dropFile(const std::string& path) { m_files.erase(path); }

    Status readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    // A file put here exists; other paths as on the disk.
    bool linkExists(const std::string& path) override;
    // The files put here, read in parts from memory; other paths fail.
    Status openFileForReading(const std::string& path, bool followLink,
                              FileHandle& handle) override;
    Status openFileSize(const FileHandle& handle, uint64_t& size) override;
    Status readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                      size_t length) override;
    // The in-memory files, as the platform's default serves them: through
    // readFile and readOpenFile.
    Status viewFile(const std::string& path, MemoryBlock& block) override {
        return Platform::viewFile(path, block);
    }
    Status viewOpenFile(const FileHandle& handle, MemoryBlock& block) override {
        return Platform::viewOpenFile(handle, block);
    }
    // Nothing a target makes is written anywhere.
    Status writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                        uint32_t permissions) override;
    Status createNewFile(const std::string& path, const uint8_t* data, size_t length,
                         uint32_t permissions, bool& bNameTaken) override;

    // Folders and files in memory: any absolute folder path opens, and a file
    // in it opens when it was put there. No link is ever found.
    Status openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                  FolderHandle& folder) override;
    Status readLinkIn(const FolderHandle& folder, const std::string& name,
                      std::string& target) override;
    Status openFileIn(const FolderHandle& folder, const std::string& name, FileHandle& handle,
                      FileIdentity& identity) override;
    Status readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) override;
    Status openFileAttributes(const FileHandle& handle, FileAttributes& attributes) override;

  protected:
    Status closeFile(int descriptor) override;
    void closeFolder(int descriptor) override;

  private:
    // Handles of the memory files and folders, far above any descriptor.
    static constexpr int kFirstHandle = 1 << 24;

    const std::vector<uint8_t>* file(const std::string& path) const;

    std::map<std::string, std::vector<uint8_t>> m_files;
    // Open in-memory files and folders by handle: the path of each.
    std::map<int, std::string> m_open;
    int m_nextHandle = kFirstHandle;
};
