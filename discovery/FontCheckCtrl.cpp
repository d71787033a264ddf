#include "discovery/FontCheckCtrl.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "engine/OpenTypeManager.h"
#include "engine/SearchFolderRule.h"
#include "base/PathTool.h"
#include "platform/TextCodec.h"
#include "sabun/MakeSabunData.h"

std::atomic<FontCheckCtrl*> gFontCheckCtrlInstance{nullptr};

namespace {

std::mutex& creationMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr std::string_view kTargetMark = "K-FNT";
// The extension a shipped sabun file carries in place of the font's "otf".
constexpr std::string_view kSabunExtension = "dat";

// A progress report when this many folders have finished since the last.
constexpr int32_t kReportInterval = 300;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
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
    // A host folder that cannot be listed holds no sabun file.
    static_cast<void>(platform.listDirectory(hostFolder, true, listing));
    // The names in byte order: the catalogue is the same whatever order the
    // file system lists them in.
    std::vector<std::string_view> names;
    names.reserve(listing.size());
    for (size_t i = 0; i < listing.size(); ++i) {
        if (isCataloguedName(listing.name(i))) {
            names.push_back(listing.name(i));
        }
    }
    std::sort(names.begin(), names.end());

    std::vector<UpdateSourceEntry> entries;
    for (const std::string_view name : names) {
        const std::string fullPath = PathTool::appendingPathComponent(hostFolder, name);
        char nameBuffer[kNameBufferSize] = {};
        uint32_t version = 0;
        if (!MakeSabunData::checkSabunData(fullPath, nameBuffer, version)) {
            continue;
        }
        entries.push_back(sourceEntry(fullPath, std::string_view(nameBuffer, sizeof nameBuffer),
                                      version));
    }
    takeOneSourcePerFont(std::move(entries));
}

bool FontCheckCtrl::isCataloguedName(std::string_view name) {
    return contains(name, kTargetMark);
}

UpdateSourceEntry FontCheckCtrl::sourceEntry(const std::string& fullPath,
                                             std::string_view nameField, uint32_t version) {
    UpdateSourceEntry entry;
    entry.fullpath = fullPath;
    entry.fontfile = PathTool::appendingPathExtension(
        PathTool::deletingPathExtension(PathTool::lastPathComponent(fullPath)), "otf");
    std::optional<std::string> fontName = TextCodec::stringWithUTF8String(nameField);
    if (fontName) {
        entry.fontname = std::move(*fontName);
        entry.version = version;
    }
    return entry;
}

void FontCheckCtrl::takeOneSourcePerFont(std::vector<UpdateSourceEntry> entries) {
    // Entries of one font lie side by side once ordered by "fontfile" (the
    // stable sort keeps them in name order among themselves).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const UpdateSourceEntry& a, const UpdateSourceEntry& b) {
                         return a.fontfile < b.fontfile;
                     });
    for (size_t first = 0; first < entries.size();) {
        size_t end = first + 1;
        while (end < entries.size() && entries[end].fontfile == entries[first].fontfile) {
            ++end;
        }
        if (end - first == 1) {
            m_UpdateSrcFontArray.push_back(std::move(entries[first]));
            first = end;
            continue;
        }
        const std::string shipped = PathTool::appendingPathExtension(
            PathTool::deletingPathExtension(entries[first].fontfile), kSabunExtension);
        CompetingSabunFiles competing;
        competing.fontfile = entries[first].fontfile;
        std::optional<size_t> taken;
        for (size_t i = first; i < end; ++i) {
            competing.fullpaths.push_back(entries[i].fullpath);
            if (PathTool::lastPathComponent(entries[i].fullpath) == shipped) {
                taken = i;
            }
        }
        if (taken) {
            competing.taken = entries[*taken].fullpath;
            m_UpdateSrcFontArray.push_back(std::move(entries[*taken]));
        }
        m_competingSabunFiles.push_back(std::move(competing));
        first = end;
    }
    // Back in the order of the sabun files' names.
    std::sort(m_UpdateSrcFontArray.begin(), m_UpdateSrcFontArray.end(),
              [](const UpdateSourceEntry& a, const UpdateSourceEntry& b) {
                  return a.fullpath < b.fullpath;
              });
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

const UpdateSourceEntry* FontCheckCtrl::entryForListedName(std::string_view name) const {
    return IsUpdateFont(TextCodec::nfkc(name), std::string());
}

const UpdateSourceEntry* FontCheckCtrl::getUpdateFontPath(const std::string& path) const {
    return entryForListedName(PathTool::lastPathComponent(path));
}

// --- Volume and folder search ----------------------------------------------------

void FontCheckCtrl::checkVolume() {
    for (std::string& path : SearchFolderRule::searchedVolumes(Platform::instance())) {
        m_VolumeArray.push_back(std::move(path));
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
    if (m_walk.size() <= depth) {
        m_walk.resize(depth + 1);
    }
    return *m_listings[depth];
}

std::string FontCheckCtrl::fullPathOf(size_t depth, size_t entry) const {
    std::string path;
    path.reserve(m_walk[depth].length.bytes + 1 + m_listings[depth]->name(entry).size());
    path.assign(m_walkTop);
    for (size_t level = 0; level <= depth; ++level) {
        if (level > 0 || (!path.empty() && path.back() != '/')) {
            path.push_back('/');
        }
        const size_t at = level < depth ? m_walk[level].entry : entry;
        path.append(m_listings[level]->name(at));
    }
    return path;
}

bool FontCheckCtrl::searchDirectorySub(const std::string& path, bool rootFlag,
                                       SearchProgressCallback callback, void* userData) {
    Platform& platform = Platform::instance();
    m_walkTop = path;
    m_walkRule.emplace(path, rootFlag);
    DirectoryListing& listing = listingAt(0);
    listing.clear();
    WalkFolder top;
    top.length = m_walkRule->topLength();

    // A folder that cannot be listed has no entries. The folder given is the
    // top of the walk: it sets the file system that the walk stays on.
    EntryStatus status;
    if (platform.openFolder(path, top.handle, status) != Platform::FolderOpen::Opened) {
        return true;
    }
    m_volumeDevice = status.device;
    m_walk[0] = std::move(top);
    // Threads that read ahead of the walk, stopped when it returns.
    std::unique_ptr<FolderReadAhead> readAhead;
    if (m_readAhead.threads > 0 && !m_walkRule->prunesEverythingBelow()) {
        readAhead = std::make_unique<FolderReadAhead>(
            FolderReadAhead::WalkTop{path, rootFlag, status}, m_readAhead);
    }
    m_pReadAhead = readAhead.get();
    // A folder that cannot be listed has no entries to walk.
    static_cast<void>(platform.listFolder(m_walk[0].handle, listing));
    const bool bFinished = searchOpenFolder(0, callback, userData);
    m_pReadAhead = nullptr;
    readAhead.reset();
    m_walk[0].handle.close();
    return bFinished;
}

bool FontCheckCtrl::searchOpenFolder(size_t depth, SearchProgressCallback callback,
                                     void* userData) {
    Platform& platform = Platform::instance();
    const DirectoryListing& listing = *m_listings[depth];
    for (size_t i = 0; i < listing.size(); ++i) {
        m_walk[depth].entry = i;
        switch (listing.type(i)) {
            case EntryType::Directory:
                if (!enterFolder(depth, i, callback, userData)) {
                    return false;
                }
                break;
            case EntryType::Regular:
                examineFile(depth, i, false);
                break;
            case EntryType::Symlink:
                // A link to a folder is never followed; a link to a font file
                // is examined as that file (the file steps decide).
                examineFile(depth, i, true);
                break;
            case EntryType::Unknown: {
                // The file system does not tell: ask through the folder.
                EntryStatus status;
                if (!platform.entryStatus(m_walk[depth].handle, listing.cName(i), false, status)) {
                    break;  // gone since the listing
                }
                if (status.type == EntryType::Directory) {
                    if (!enterFolder(depth, i, callback, userData)) {
                        return false;
                    }
                } else {
                    examineFile(depth, i, status.type == EntryType::Symlink);
                }
                break;
            }
            case EntryType::Other:
                // A FIFO, a socket or a device: never opened, but one under a
                // font's name is a copy set aside.
                examineFile(depth, i, false);
                break;
        }
    }
    return true;
}

bool FontCheckCtrl::enterFolder(size_t depth, size_t entry, SearchProgressCallback callback,
                                void* userData) {
    Platform& platform = Platform::instance();
    // Used only before listingAt below, which may move m_walk's folders.
    const WalkFolder& parent = m_walk[depth];
    SearchFolderRule::PathLength length;
    if (!m_walkRule->entersSubfolder(parent.length, depth == 0, m_listings[depth]->name(entry),
                                     length)) {
        return true;
    }

    const char* cName = m_listings[depth]->cName(entry);
    Platform::FolderHandle handle = Platform::kNoFolder;
    EntryStatus status;
    // Each volume is walked within its own file system (other file systems
    // are mounted inside "/" on Linux). A folder gone since the listing, or
    // replaced by a link, is skipped; one that cannot be opened is searched
    // as an empty one.
    auto open = [&]() {
        const Platform::FolderOpen result =
            platform.openSubfolder(parent.handle, cName, handle, status);
        if (result == Platform::FolderOpen::Opened && status.device != m_volumeDevice) {
            handle.close();
            return false;
        }
        return result != Platform::FolderOpen::Gone;
    };
    if (!open()) {
        return true;
    }
    if (m_folderCnt % kReportInterval == 0) {
        if (callback != nullptr) {
            if (callback(fullPathOf(depth, entry), userData)) {
                return false;
            }
            // The answer may have taken a while (a question to the user): the
            // folder is listed as it is now, if it is still there.
            handle.close();
            if (!open()) {
                m_folderCnt = 0;
                return true;
            }
        }
        m_folderCnt = 0;
    }

    if (m_pReadAhead != nullptr) {
        m_pReadAhead->noteFolderEntered(depth, entry);
    }
    DirectoryListing& listing = listingAt(depth + 1);
    listing.clear();
    m_walk[depth + 1] = WalkFolder{std::move(handle), 0, length};
    if (m_walk[depth + 1].handle.isOpen()) {
        static_cast<void>(platform.listFolder(m_walk[depth + 1].handle, listing));
    }
    const bool bFinished = searchOpenFolder(depth + 1, callback, userData);
    m_walk[depth + 1].handle.close();
    if (!bFinished) {
        return false;
    }
    ++m_folderCnt;
    return true;
}

void FontCheckCtrl::examineFile(size_t depth, size_t entry, bool followLink) {
    const std::string_view name = m_listings[depth]->name(entry);
    if (!SearchFolderRule::isCandidateName(name)) {
        return;
    }
    const std::string fullPath = fullPathOf(depth, entry);
    const UpdateSourceEntry* source = entryForListedName(name);
    if (source == nullptr) {
        return;
    }
    // Only a regular file goes to the identity check (a link is examined as
    // the file it leads to); a dangling link or an entry gone since the
    // listing is skipped.
    EntryStatus status;
    if (!Platform::instance().entryStatus(m_walk[depth].handle, m_listings[depth]->cName(entry),
                                          followLink, status)) {
        return;
    }
    const std::pair<uint64_t, uint64_t> file(status.device, status.inode);
    if (m_foundFiles.count(file) != 0 || m_setAsideFiles.count(file) != 0) {
        return;  // met already, at its first place
    }
    if (status.type != EntryType::Regular) {
        setAside(fullPath, file, MetCopy::State::kRefused, std::nullopt, UpdateStep::OpenFont,
                 Cause::refused(EINVAL, "regular file"));
        return;
    }
    const OpenTypeManager::Identity identity = OpenTypeManager().identifyCandidate(fullPath, *source);
    switch (identity.reason) {
        case OpenTypeManager::IdentityReason::kAccepted:
            m_foundFiles.insert(file);
            m_OpenTypeFontArray.push_back(fullPath);
            m_metCopies.push_back(MetCopy{fullPath, MetCopy::State::kToRevise, identity.revision,
                                          Failure{}});
            return;
        case OpenTypeManager::IdentityReason::kNewerRevision:
            setAside(fullPath, file, MetCopy::State::kCurrent, identity.revision,
                     UpdateStep::None, Cause{});
            return;
        default:
            setAside(fullPath, file, MetCopy::State::kRefused, identity.revision,
                     UpdateStep::ReadFont, Cause::reason(CauseKind::kIdentity, identity.reason));
            return;
    }
}

void FontCheckCtrl::setAside(const std::string& path, const std::pair<uint64_t, uint64_t>& file,
                             MetCopy::State state, std::optional<uint32_t> revision,
                             UpdateStep step, const Cause& cause) {
    m_setAsideFiles.insert(file);
    MetCopy copy{path, state, revision, Failure{}};
    if (state == MetCopy::State::kRefused) {
        // The update job gives such a font 2: it is not one it may revise.
        copy.failure.result = kUpdateErrorFont;
        copy.failure.step = step;
        copy.failure.cause = cause;
        copy.failure.path = path;
    }
    m_metCopies.push_back(std::move(copy));
}
