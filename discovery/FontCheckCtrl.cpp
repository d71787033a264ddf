#include "discovery/FontCheckCtrl.h"

#include <mutex>

#include "engine/OpenTypeManager.h"
#include "base/PathTool.h"
#include "platform/TextCodec.h"
#include "sabun/MakeSabunData.h"

std::atomic<FontCheckCtrl*> gFontCheckCtrlInstance{nullptr};

namespace {

// The update job asks the engine's lookup for its catalogue entry: the
// controller, created on the first request as before.
UpdateSourceLookup* provideLookup() { return FontCheckCtrl::getFontCheckCtrl(); }
[[maybe_unused]] const bool kLookupInstalled = (UpdateSourceLookup::setProvider(&provideLookup), true);

std::mutex& creationMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr std::string_view kTargetMark = "K-FNT";
constexpr std::string_view kFontExtension = ".otf";
constexpr size_t kNameBufferSize = 255;

// Folders with a longer path (in UTF-16 code units) are not entered.
constexpr size_t kMaxFolderPathLength = 300;
// A progress report when this many folders have finished since the last.
constexpr int32_t kReportInterval = 300;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether the path is longer than `limit` UTF-16 code units. No UTF-8
// sequence gives more code units than it has bytes, so only a long path
// needs converting; bytes that are not UTF-8 count one unit each.
bool longerThan(const std::string& path, size_t limit) {
    if (path.size() <= limit) {
        return false;
    }
    const std::optional<std::u16string> units = TextCodec::utf8ToUtf16(path);
    return (units ? units->size() : path.size()) > limit;
}

// The folder filters of the search, on the whole full path.
bool isPrunedFolder(std::string_view path, bool rootFlag) {
    return (rootFlag && contains(path, "/Volumes")) || contains(path, "Backups.backupdb") ||
           contains(path, ".app") || contains(path, "Contents") || contains(path, "framework");
}

}  // namespace

FontCheckCtrl* FontCheckCtrl::getFontCheckCtrl() {
    FontCheckCtrl* ctrl = gFontCheckCtrlInstance.load(std::memory_order_acquire);
    if (ctrl != nullptr) {
        return ctrl;
    }
    std::lock_guard<std::mutex> lock(creationMutex());
    ctrl = gFontCheckCtrlInstance.load(std::memory_order_relaxed);
    if (ctrl == nullptr) {
        auto fresh = std::make_unique<FontCheckCtrl>();
        fresh->checkUpdateFontFile();
        ctrl = fresh.release();
        gFontCheckCtrlInstance.store(ctrl, std::memory_order_release);
    }
    return ctrl;
}

void FontCheckCtrl::releaseFontCheckCtrl() {
    std::lock_guard<std::mutex> lock(creationMutex());
    delete gFontCheckCtrlInstance.exchange(nullptr, std::memory_order_acq_rel);
}

FontCheckCtrl::FontCheckCtrl() = default;
FontCheckCtrl::~FontCheckCtrl() = default;

// --- Host folder catalogue -----------------------------------------------------

void FontCheckCtrl::checkUpdateFontFile() {
    Platform& platform = Platform::instance();
    const std::string application = platform.applicationPath();
    if (application.empty()) {
        return;  // no place beside the application to look in
    }
    const std::string hostFolder =
        PathTool::appendingPathComponent(PathTool::deletingLastPathComponent(application), "host");

    DirectoryListing listing;
    platform.listDirectory(hostFolder, true, listing);
    for (size_t i = 0; i < listing.size(); ++i) {
        const std::string_view name = listing.name(i);
        if (!contains(name, kTargetMark)) {
            continue;
        }
        const std::string fullPath = PathTool::appendingPathComponent(hostFolder, name);
        char nameBuffer[kNameBufferSize] = {};
        uint32_t version = 0;
        if (!MakeSabunData::checkSabunData(fullPath, nameBuffer, version)) {
            continue;
        }
        UpdateSourceEntry entry;
        entry.fullpath = fullPath;
        entry.fontfile =
            PathTool::appendingPathExtension(PathTool::deletingPathExtension(name), "otf");
        // A font name that is not UTF-8 leaves the entry without name and
        // version: no installed font is ever accepted against it.
        std::optional<std::string> fontName =
            TextCodec::stringWithUTF8String(std::string_view(nameBuffer, sizeof nameBuffer));
        if (fontName) {
            entry.fontname = std::move(*fontName);
            entry.version = version;
        }
        m_UpdateSrcFontArray.push_back(std::move(entry));
    }
}

const UpdateSourceEntry* FontCheckCtrl::IsUpdateFont(const std::string& name,
                                                     const std::string& /*fullpath*/) const {
    for (const UpdateSourceEntry& entry : m_UpdateSrcFontArray) {
        if (entry.fontfile == name) {
            return &entry;
        }
    }
    return nullptr;
}

const UpdateSourceEntry* FontCheckCtrl::getUpdateFontPath(const std::string& path) const {
    const std::string name = PathTool::lastPathComponent(path);
    for (const UpdateSourceEntry& entry : m_UpdateSrcFontArray) {
        if (entry.fontfile == name) {
            return &entry;
        }
    }
    return nullptr;
}

// --- Volume and folder search ----------------------------------------------------

void FontCheckCtrl::checkVolume() {
    Platform& platform = Platform::instance();
    for (const std::string& path : platform.mountedLocalVolumePaths()) {
        bool removable = false;
        bool unmountable = false;
        // The answers decide, not whether the query itself succeeded.
        platform.volumeInfo(path, removable, unmountable);
        if (removable || unmountable) {
            continue;
        }
        m_VolumeArray.push_back(path);
    }
}

void FontCheckCtrl::searchOpenTypeFont(SearchProgressCallback callback, void* userData) {
    checkVolume();
    for (size_t i = 0; i < m_VolumeArray.size(); ++i) {
        const std::string volume = m_VolumeArray[i];
        m_folderCnt = 0;
        if (!searchDirectorySub(volume, volume == "/", callback, userData)) {
            return;
        }
    }
}

DirectoryListing& FontCheckCtrl::listingAt(size_t depth) {
    while (m_listings.size() <= depth) {
        m_listings.push_back(std::make_unique<DirectoryListing>());
    }
    return *m_listings[depth];
}

bool FontCheckCtrl::searchDirectorySub(const std::string& path, bool rootFlag,
                                       SearchProgressCallback callback, void* userData) {
    DirectoryListing& listing = listingAt(0);
    // A folder that cannot be listed has no entries.
    Platform::instance().listDirectory(path, true, listing);
    // The folder given is the top of the walk: it sets the file system that
    // the walk stays on.
    m_volumeDevice = listing.device();
    return searchListedFolder(path, 0, rootFlag, callback, userData);
}

bool FontCheckCtrl::searchListedFolder(const std::string& path, size_t depth, bool rootFlag,
                                       SearchProgressCallback callback, void* userData) {
    Platform& platform = Platform::instance();
    const DirectoryListing& listing = *m_listings[depth];
    const bool bSeparator = !path.empty() && path.back() != '/';
    std::string fullPath;
    fullPath.reserve(path.size() + 64);

    for (size_t i = 0; i < listing.size(); ++i) {
        const std::string_view name = listing.name(i);
        fullPath.assign(path);
        if (bSeparator) {
            fullPath.push_back('/');
        }
        fullPath.append(name);

        // What is at the full path: the listing tells for everything but a
        // symbolic link (followed here) and a file system that gives no types.
        bool bExists = true;
        bool bFolder = false;
        bool bLink = false;
        switch (listing.type(i)) {
            case EntryType::Directory:
                bFolder = true;
                break;
            case EntryType::Regular:
            case EntryType::Other:
                break;
            case EntryType::Symlink:
                bLink = true;
                bExists = platform.fileExists(fullPath, &bFolder);
                break;
            case EntryType::Unknown:
                bExists = platform.fileExists(fullPath, &bFolder);
                bLink = bExists && bFolder && platform.isSymbolicLink(fullPath);
                break;
        }

        if (!bExists) {
            continue;  // a dangling link, or gone since the listing
        }
        if (!bFolder) {
            examineFile(name, fullPath);
            continue;
        }

        // Folder steps.
        if (bLink || longerThan(fullPath, kMaxFolderPathLength) ||
            isPrunedFolder(fullPath, rootFlag)) {
            continue;
        }
        DirectoryListing& child = listingAt(depth + 1);
        // Each volume is walked within its own file system (other file
        // systems are mounted inside "/" on Linux). A folder that cannot be
        // listed is searched as an empty one.
        if (platform.listDirectory(fullPath, false, child) && child.device() != m_volumeDevice) {
            continue;
        }
        if (m_folderCnt % kReportInterval == 0) {
            if (callback != nullptr && callback(fullPath, userData)) {
                return false;
            }
            m_folderCnt = 0;
        }
        if (!searchListedFolder(fullPath, depth + 1, rootFlag, callback, userData)) {
            return false;
        }
        ++m_folderCnt;
    }
    return true;
}

void FontCheckCtrl::examineFile(std::string_view name, const std::string& fullPath) {
    if (!contains(name, kTargetMark) || !contains(name, kFontExtension)) {
        return;
    }
    const UpdateSourceEntry* entry = IsUpdateFont(TextCodec::nfkc(name), fullPath);
    if (entry == nullptr) {
        return;
    }
    OpenTypeManager manager;
    if (manager.checkOpenTypeVersion(fullPath, *entry)) {
        m_OpenTypeFontArray.push_back(fullPath);
    }
}
