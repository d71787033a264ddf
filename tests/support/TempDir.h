// A fresh folder in the system's temporary folder for one test, removed
// with everything in it (any permission a test took away given back first)
// when it goes. A test whose fonts the real search must find asks for one on
// a searched volume: the temporary folder when it lies on one, else a folder
// below the build tree (a tmpfs /tmp is no volume the search walks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
  public:
    enum class Place { Temporary, SearchedVolume };
    explicit TempDir(Place place = Place::Temporary);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() joined with a relative path.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    std::string file(const std::string& name) const { return *this / name; }
    // Writes (replacing) the file `name` in the folder; its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

  private:
    std::string m_path;
};
