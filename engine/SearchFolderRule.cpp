#include "engine/SearchFolderRule.h"

#include <optional>

#include "platform/TextCodec.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The filtered words: application and framework bundles, bundle contents
// and backup stores. Case-sensitive substrings of the full path.
constexpr std::string_view kPrunedWords[] = {"Backups.backupdb", ".app", "Contents", "framework"};
// On the startup volume, where the other volumes are mounted.
constexpr std::string_view kVolumesFolder = "/Volumes";

bool holdsPrunedWord(std::string_view text) {
    for (const std::string_view word : kPrunedWords) {
        if (contains(text, word)) {
            return true;
        }
    }
    return false;
}

// The whole-path form of the folder filters.
bool isPrunedPath(std::string_view path, bool rootFlag) {
    return (rootFlag && contains(path, kVolumesFolder)) || holdsPrunedWord(path);
}

// Whether a folder path of `bytes` bytes and `units` UTF-16 code units is
// too long to enter.
bool tooLong(size_t bytes, size_t units, bool bUtf8) {
    return (bUtf8 ? units : bytes) > SearchFolderRule::kMaxFolderPathLength;
}

// Absolute, no empty, "." or ".." component, no trailing '/' (but "/" itself).
bool isPlainAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    if (path == "/") {
        return true;
    }
    size_t start = 1;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// The part of `folderPath` below `volumePath`, without its leading '/';
// nullopt when the folder does not lie at or below the volume.
std::optional<std::string_view> belowVolume(std::string_view volumePath,
                                            std::string_view folderPath) {
    if (folderPath == volumePath) {
        return std::string_view();
    }
    if (volumePath == "/") {
        return folderPath.substr(1);
    }
    if (folderPath.size() > volumePath.size() + 1 && folderPath.starts_with(volumePath) &&
        folderPath[volumePath.size()] == '/') {
        return folderPath.substr(volumePath.size() + 1);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> SearchFolderRule::searchedVolumes(Platform& platform) {
    std::vector<std::string> volumes;
    for (const std::string& path : platform.mountedLocalVolumePaths()) {
        bool removable = false;
        bool unmountable = false;
        // A volume that cannot be examined counts as neither (both stay false).
        static_cast<void>(platform.volumeInfo(path, removable, unmountable));
        if (!removable && !unmountable) {
            volumes.push_back(path);
        }
    }
    return volumes;
}

SearchFolderRule::Walk::Walk(std::string_view topPath, bool rootFlag)
    : m_bRoot(rootFlag),
      m_bTopPruned(isPrunedPath(topPath, rootFlag)),
      m_bTopEndsInSeparator(!topPath.empty() && topPath.back() == '/') {
    m_top.bytes = topPath.size();
    m_top.units = utf16Length(topPath, m_top.bUtf8);
}

bool SearchFolderRule::Walk::entersSubfolder(const PathLength& parent, bool parentIsTop,
                                             std::string_view name, PathLength& child) const {
    // No filtered word but "/Volumes" holds a '/', so the new component alone
    // decides.
    if (m_bTopPruned || (m_bRoot && name.starts_with(kVolumesFolder.substr(1))) ||
        holdsPrunedWord(name)) {
        return false;
    }
    const size_t separator = parentIsTop && m_bTopEndsInSeparator ? 0 : 1;
    child.bUtf8 = parent.bUtf8;
    const size_t nameUnits = utf16Length(name, child.bUtf8);
    child.bytes = parent.bytes + separator + name.size();
    child.units = parent.units + separator + nameUnits;
    return !tooLong(child.bytes, child.units, child.bUtf8);
}

bool SearchFolderRule::isCandidateName(std::string_view name) {
    return contains(name, "K-FNT") && contains(name, ".otf");
}

size_t SearchFolderRule::utf16Length(std::string_view text, bool& bUtf8) {
    if (!bUtf8) {
        return 0;
    }
    bool bAscii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            bAscii = false;
            break;
        }
    }
    if (bAscii) {
        return text.size();
    }
    const std::optional<std::u16string> units = TextCodec::utf8ToUtf16(text);
    if (!units) {
        bUtf8 = false;
        return 0;
    }
    return units->size();
}

bool SearchFolderRule::entersFolder(std::string_view volumePath, std::string_view folderPath) {
    if (!isPlainAbsolute(volumePath) || !isPlainAbsolute(folderPath)) {
        return false;
    }
    const std::optional<std::string_view> below = belowVolume(volumePath, folderPath);
    if (!below) {
        return false;
    }
    if (below->empty()) {
        return true;  // the top of the walk is always listed
    }
    // A filtered word lies within one component or within the volume's path
    // (none holds a '/' but "/Volumes", which on "/" starts a component), and
    // a folder's path is longer than its parent's: testing the folder's own
    // full path tests every folder on the way down.
    const bool rootFlag = volumePath == "/";
    bool bUtf8 = true;
    const size_t units = utf16Length(folderPath, bUtf8);
    return !isPrunedPath(folderPath, rootFlag) && !tooLong(folderPath.size(), units, bUtf8);
}

bool SearchFolderRule::searchEnters(Platform& platform, const std::string& folderPath,
                                    EntryStatus& reached) {
    for (const std::string& volume : searchedVolumes(platform)) {
        if (!entersFolder(volume, folderPath)) {
            continue;
        }
        // The walk's own way down: the top opened as the walk opens it, then
        // the folders below it, never through a link, on the top's file
        // system only.
        EntryStatus top;
        Platform::FolderHandle folder = Platform::kNoFolder;
        if (platform.openFolder(volume, folder, top) != Platform::FolderOpen::Opened) {
            continue;
        }
        Platform::FolderHandle below = Platform::kNoFolder;
        EntryStatus status;
        if (platform.openFolderWithinFileSystem(folder, std::string(*belowVolume(volume, folderPath)),
                                                below) &&
            platform.entryStatus(below, ".", false, status)) {
            reached = status;
            return true;
        }
    }
    return false;
}
