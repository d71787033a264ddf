/*
 * Makes a uniquely named folder for a test and clears it away in the destructor. The constructor
 * asks parentFor for the parent, which checks candidates with onSearchedVolume when the real font
 * search has to reach the folder, and mkdtemp then creates the folder itself.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/LinuxPlatform.h"

namespace fs = std::filesystem;

namespace {

// Whether the folder lies on one of the volumes the real search walks (it
// stays on each volume's own device).
bool onSearchedVolume(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return false;
    }
    for (const std::string& volume : LinuxPlatform().mountedLocalVolumePaths()) {
        struct stat volumeSt {};
        // Equal device numbers mean the same mounted file system, so the folder need not lie
        // textually below the volume's path.
        if (::stat(volume.c_str(), &volumeSt) == 0 && volumeSt.st_dev == st.st_dev) {
            return true;
        }
    }
    return false;
}

fs::path parentFor(TempDir::Place place) {
    const fs::path temporary = fs::temp_directory_path();
    if (place == TempDir::Place::Temporary || onSearchedVolume(temporary)) {
        return temporary;
    }
    const fs::path own = fs::path(TOKIWAZA_TEST_BUILD_DIR) / "test-volume";
    std::error_code error;
    fs::create_directories(own, error);
    // The build tree may lie on an unsearched volume too. Throwing here keeps a test from running
    // in a folder where the search could not find its fonts.
    if (error || !onSearchedVolume(own)) {
        throw std::runtime_error("no folder on a searched volume: " + own.string());
    }
    return own;
}

}  // namespace

TempDir::TempDir(Place place) {
    std::string pattern = (parentFor(place) / "tokiwaza-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Give back any permission a test took away, so that everything can go.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(m_path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The iterator enters a folder only on the next increment, so the permission is back in
        // time. Links are left out because fs::permissions follows them and would change a folder
        // outside this one.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(m_path, error);
}

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}
