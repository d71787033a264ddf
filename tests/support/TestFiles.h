// Files and folders for tests: a temporary folder that removes itself, the
// fixture fonts, and small helpers to build trees in it. A fixture copied
// under the name of an installed target only ever lands in such a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
  public:
    // A fresh folder in the system's temporary folder.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() joined with a relative path.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

  private:
    std::string m_path;
};

namespace testfiles {

// Full path of a file in tests/fixtures.
std::string fixturePath(const std::string& name);
// The bytes of a fixture, of any file; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::string& path);
// Writes (replacing) a file, making its folders first.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);
// Copies a fixture to `destination`, making its folders first.
void copyFixture(const std::string& name, const std::string& destination);
void makeFolders(const std::string& path);
void makeSymlink(const std::string& target, const std::string& link);
void makeHardLink(const std::string& existing, const std::string& link);
bool exists(const std::string& path);  // without following a final link
// Names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> listNames(const std::string& folder);

}  // namespace testfiles
