// The update job: load the installed font, assemble the new one into a
// temporary file, and put it in the installed font's place.
//
// The installed file is never removed before its successor is complete: the
// new font is copied to a hidden staged file in the installed font's own
// folder, given its type, creator, owner, permissions and dates, verified,
// and only then renamed over the installed name. Whatever fails, the
// installed name holds either the old font byte for byte or the new,
// verified one.
//
// The job often runs as root in folders that other users own, so it never
// works by path: the installed font's folder is opened once, without
// following a link, and the font once, in it; the font is loaded from that
// file, its attributes are taken from it, every later step works relative to
// the folder, and just before the rename the name must still be that file.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "engine/CommonTool.h"
#include "engine/OpenTypeManager.h"
#include "engine/SearchFolderRule.h"
#include "engine/TableChecksum.h"
#include "platform/Platform.h"
#include "sabun/MakeSabunData.h"

namespace {

constexpr uint32_t kFileTypeSfnt = 0x73666E74;     // 'sfnt'
constexpr uint32_t kFileCreatorATMC = 0x41544D43;  // 'ATMC'
constexpr int kFileDateYear = 2010;
constexpr int kFileDateMonth = 8;
constexpr int kFileDateDay = 1;

constexpr double kPauseAfterCopy = 0.2;
constexpr double kPauseAfterChange = 0.1;

constexpr int32_t kRandomModulus = 255;
// Names drawn from rand() before the names take an unpredictable part from
// the system's random source instead: rand() is never seeded, so anyone can
// foresee (and plant) its names, and two runs at once draw the same ones.
constexpr int kPredictableNames = 64;
// Unpredictable names tried after that; each is all but certain to be free.
constexpr int kUnpredictableNames = 4096;

constexpr const char* kStagedMark = ".tokiwaza-";
constexpr size_t kStagedSuffixLength = 6;  // hexadecimal digits

// The random part of the next name: rand() for the first names, then the
// system's random source. False when no name is left to try.
class NameDraw {
  public:
    explicit NameDraw(Platform& platform) : m_platform(platform) {}
    bool next(uint64_t& value, bool& bPredictable) {
        if (m_drawn >= kPredictableNames + kUnpredictableNames) {
            return false;
        }
        bPredictable = m_drawn++ < kPredictableNames;
        if (bPredictable) {
            value = static_cast<uint32_t>(m_platform.nextRandom());
            return true;
        }
        uint8_t bytes[8] = {};
        if (!m_platform.randomBytes(bytes, sizeof bytes)) {
            return false;
        }
        value = 0;
        for (const uint8_t byte : bytes) {
            value = value << 8 | byte;
        }
        return true;
    }

  private:
    Platform& m_platform;
    int m_drawn = 0;
};

// Names in the temporary folder: "%ld%ld" from the time and the next
// pseudo-random value modulo 255, later the time and an unpredictable part.
// A name at which anything exists (a link included) is passed over; the
// assembly creates the file exclusively and asks for the next name when one
// was taken in between.
class TemporaryNames {
  public:
    explicit TemporaryNames(Platform& platform)
        : m_platform(platform),
          m_draw(platform),
          m_folder(platform.temporaryDirectory()),
          m_now(platform.currentTime()) {}

    // The next free name; empty when none is left to try.
    std::string next() {
        uint64_t value = 0;
        bool bPredictable = false;
        while (m_draw.next(value, bPredictable)) {
            std::string name;
            if (bPredictable) {
                int64_t random = static_cast<int32_t>(value) % kRandomModulus;
                if (random < 0) {
                    random += kRandomModulus;
                }
                name = TextFormat::format("%ld%ld", {m_now, random});
            } else {
                char suffix[24];
                std::snprintf(suffix, sizeof suffix, "-%016" PRIx64, value);
                name = TextFormat::format("%ld", {m_now}) + suffix;
            }
            std::string path = PathTool::appendingPathComponent(m_folder, name);
            if (!m_platform.linkExists(path)) {
                return path;
            }
        }
        return std::string();
    }

  private:
    Platform& m_platform;
    NameDraw m_draw;
    std::string m_folder;
    int64_t m_now;
};

// The installed font as the job holds it: its folder, opened once without
// following a link, its name in that folder, and the file, opened once
// (the file closes before the folder).
struct InstalledFile {
    Platform::FolderHandle folder = Platform::kNoFolder;
    std::string name;
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;
};

// A name that stays inside the folder it is looked up in.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The absolute path of a link's target as the search would spell it: the
// link's folder joined with a relative target, "." and ".." resolved by
// name. Exact for a path in which no component is a link, the only kind the
// job opens. Empty when `path` does not start at "/".
std::string lexicalPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return std::string();
    }
    std::vector<std::string_view> parts;
    const std::string_view text(path);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('/', at), text.size());
        const std::string_view part = text.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string normal;
    for (const std::string_view part : parts) {
        normal += '/';
        normal += part;
    }
    return normal.empty() ? "/" : normal;
}

// Whether root may follow the link to the target opened in `installed`:
// the target's folder is one the search itself enters (its filters and its
// volumes, reached the way the walk reaches it), the folder opened is that
// folder and the file lies on its file system, and the link belongs to root
// or to the target's owner, as the kernel's protected-symlinks rule has it.
// A user who plants a link in a folder of theirs (their home, /tmp) never
// gets root to rewrite a file the search would not have revised.
bool mayRootFollow(Platform& platform, const std::string& targetPath, uint32_t linkOwner,
                   const InstalledFile& installed) {
    const std::string folderPath = PathTool::deletingLastPathComponent(targetPath);
    EntryStatus reached;
    EntryStatus opened;
    FileAttributes target;
    return !folderPath.empty() && SearchFolderRule::searchEnters(platform, folderPath, reached) &&
           platform.entryStatus(installed.folder, ".", false, opened) &&
           opened.device == reached.device && opened.inode == reached.inode &&
           installed.identity.device == reached.device &&
           platform.openFileAttributes(installed.file, target) &&
           (linkOwner == 0 || linkOwner == target.owner);
}

// Opens the installed font at `path`. An installed font that is a symbolic
// link is resolved once: the folder of its target is opened by the same
// rule (a relative target from the link's own folder), and the target is
// opened there without following another link. The job then works there:
// the link stays and leads to the revised font. As root the link must also
// pass mayRootFollow; `bLinkRefused` tells that it did not (refused as the
// kernel refuses a protected link: EACCES, marked as ours).
Status openInstalledFile(Platform& platform, const std::string& path, InstalledFile& installed,
                         bool& bLinkRefused) {
    bLinkRefused = false;
    std::string folderPath = PathTool::deletingLastPathComponent(path);
    installed.name = PathTool::lastPathComponent(path);
    if (!isPlainName(installed.name)) {
        return Status::refused(EINVAL, "open");
    }
    if (Status opened = platform.openFolderWithoutLinks(
            Platform::kNoFolder, folderPath.empty() ? "." : folderPath, installed.folder);
        !opened) {
        return opened;
    }
    std::string target;
    if (!platform.readLinkIn(installed.folder, installed.name, target)) {
        return platform.openFileIn(installed.folder, installed.name, installed.file,
                                   installed.identity);
    }
    const bool bGuarded = platform.effectiveUserId() == 0;
    EntryStatus link;
    if (bGuarded) {
        if (Status looked =
                platform.entryStatus(installed.folder, installed.name.c_str(), false, link);
            !looked) {
            return looked;
        }
    }
    const std::string targetFolder = PathTool::deletingLastPathComponent(target);
    Platform::FolderHandle real = Platform::kNoFolder;
    installed.name = PathTool::lastPathComponent(target);
    if (!isPlainName(installed.name)) {
        return Status::refused(EINVAL, "open");
    }
    if (Status opened = platform.openFolderWithoutLinks(
            installed.folder, targetFolder.empty() ? "." : targetFolder, real);
        !opened) {
        return opened;
    }
    installed.folder = std::move(real);
    if (Status opened = platform.openFileIn(installed.folder, installed.name, installed.file,
                                            installed.identity);
        !opened) {
        return opened;
    }
    if (bGuarded) {
        const std::string targetPath =
            lexicalPath(!target.empty() && target[0] == '/' ? target : folderPath + "/" + target);
        if (targetPath.empty() || !mayRootFollow(platform, targetPath, link.owner, installed)) {
            // Nothing of the target is loaded.
            static_cast<void>(installed.file.close());
            bLinkRefused = true;
            return Status::refused(EACCES, "open");
        }
    }
    return {};
}

// Creates the staged file: a hidden name beside the installed font, drawn
// anew while a name is taken. It never ends in ".otf", so that nothing takes
// it for a font.
Status createStagedFile(Platform& platform, const InstalledFile& installed,
                        const std::string& temporaryFile, std::string& staged,
                        Platform::FileHandle& handle) {
    NameDraw draw(platform);
    Status created = Status::refused(EEXIST, "openat");
    uint64_t value = 0;
    bool bPredictable = false;
    while (draw.next(value, bPredictable)) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06" PRIx32,
                      static_cast<uint32_t>(value) & 0xFFFFFFu);
        staged = "." + installed.name + kStagedMark + suffix;
        bool bNameTaken = false;
        created =
            platform.copyToNewFileIn(installed.folder, staged, temporaryFile, handle, bNameTaken);
        if (created || !bNameTaken) {
            return created;
        }
    }
    // Every name drawn was taken (the last one's cause), or no name could be
    // drawn at all.
    return created;
}

// Whether the open file sums to the verification sum. A file that reads but
// does not sum to it is a refusal of ours that no errno names.
Status verifyOpenFile(Platform& platform, const Platform::FileHandle& handle, uint32_t verifySum) {
    std::vector<uint8_t> bytes;
    if (Status read = platform.readOpenFile(handle, bytes); !read) {
        return read;
    }
    if (bytes.empty() || TableChecksum::ofWholeWords(bytes.data(), bytes.size()) != verifySum) {
        return Status::refused(0, "verify");
    }
    return {};
}

// How the replacement ended: the result code and, for a failure, its step
// and the cause of the call that failed.
struct Replacement {
    int32_t result = kUpdateOK;
    UpdateStep step = UpdateStep::None;
    Cause cause;
};

Replacement failedAt(int32_t result, UpdateStep step, const Status& failed) {
    return {result, step, failed.cause()};
}

// Keeps the installed font's owner and group where the process may: a
// process that is not root can only give its own file a group it belongs
// to, and that is no reason to refuse the update.
void keepOwner(Platform& platform, const Platform::FileHandle& handle,
               const FileAttributes& saved) {
    if (!platform.setOwner(handle, saved.owner, saved.group)) {
        static_cast<void>(platform.setOwner(handle, UINT32_MAX, saved.group));
    }
}

// The staged file is made durable once, after every attribute is set, so
// that a power cut that keeps the rename keeps the staged file whole: its
// data, extended attributes, metadata, owner, mode, access list and dates.
// File systems may write an inode's changes in any order; only the flush
// before the rename orders them all before it. The folder is flushed after
// the rename, which makes the new name durable.
//
// The pauses (0.2 s after the copy, 0.1 s after each later change) keep
// the rhythm the installed font's path has always seen between its changes:
// tools that watch a font folder (font caches, file managers, synchronising
// clients) see one change settle before the next.
Replacement replaceInstalledFont(Platform& platform, const InstalledFile& installed,
                                 const std::string& temporaryFile, uint32_t verifySum) {
    // The installed file's permissions and owner. Without them the new file
    // could not be given them: nothing is changed.
    FileAttributes saved;
    if (Status read = platform.openFileAttributes(installed.file, saved); !read) {
        return failedAt(kUpdateErrorWrite, UpdateStep::OpenFont, read);
    }
    // The test is the kernel's rule for unlink.
    if (Status deletable = platform.isDeletableFileIn(installed.folder, installed.file);
        !deletable) {
        return failedAt(kUpdateErrorReplace, UpdateStep::Replace, deletable);
    }

    // What a killed run left beside this font goes first.
    platform.removeStagedFilesIn(installed.folder, "." + installed.name + kStagedMark,
                                 kStagedSuffixLength);
    std::string staged;
    Platform::FileHandle handle = Platform::kNoFile;
    if (Status created = createStagedFile(platform, installed, temporaryFile, staged, handle);
        !created) {
        return failedAt(kUpdateErrorReplace, UpdateStep::Stage, created);
    }
    // The failure's own cause is kept; the clean-up's calls only tidy up.
    auto discard = [&](int32_t result, UpdateStep step, const Status& failed) {
        static_cast<void>(handle.close());
        static_cast<void>(platform.removeFileIn(installed.folder, staged));
        return failedAt(result, step, failed);
    };
    platform.sleepSeconds(kPauseAfterCopy);

    // The installed file's extended attributes, then its metadata attribute
    // (among them) with the type and creator set.
    Status changed = platform.copyExtendedAttributes(installed.file, handle);
    if (changed) {
        changed = platform.setTypeCreator(handle, kFileTypeSfnt, kFileCreatorATMC);
    }
    if (!changed) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes, changed);
    }
    platform.sleepSeconds(kPauseAfterChange);

    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits. The access control list after the mode, whose group bits would
    // otherwise become its mask.
    keepOwner(platform, handle, saved);
    changed = platform.setPermissions(handle, saved.permissions);
    if (changed) {
        changed = platform.copyAccessControlList(installed.file, handle);
    }
    if (!changed) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes, changed);
    }
    platform.sleepSeconds(kPauseAfterChange);

    int64_t fileDate = 0;
    changed = platform.localDate(kFileDateYear, kFileDateMonth, kFileDateDay, 0, 0, 0, fileDate);
    if (changed) {
        changed = platform.setFileDates(handle, fileDate, fileDate);
    }
    if (!changed) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes, changed);
    }
    platform.sleepSeconds(kPauseAfterChange);

    if (Status synced = platform.syncFile(handle); !synced) {
        return discard(kUpdateErrorReplace, UpdateStep::Stage, synced);
    }
    if (Status verified = verifyOpenFile(platform, handle, verifySum); !verified) {
        return discard(kUpdateErrorWrite, UpdateStep::Verify, verified);
    }
    if (Status closed = handle.close(); !closed) {
        return discard(kUpdateErrorWrite, UpdateStep::Stage, closed);
    }

    // The name must still be the file that was loaded: a font swapped for
    // another file or a link meanwhile is not replaced.
    Status replaced = platform.isSameFileIn(installed.folder, installed.name, installed.identity);
    if (replaced) {
        replaced = platform.renameIn(installed.folder, staged, installed.name);
    }
    if (!replaced) {
        return discard(kUpdateErrorReplace, UpdateStep::Replace, replaced);
    }
    // The new font is in place; the folder's flush only makes the rename
    // durable sooner, and its failure undoes nothing.
    static_cast<void>(platform.syncFolder(installed.folder));
    platform.sleepSeconds(kPauseAfterChange);
    return {};
}

// Whether the temporary copy may be removed (the rule of isDeletableFile,
// which looks without opening anything), and, when `bWritten`, its removal.
// It is removed through its folder, opened without following a link, and
// only while its name is a regular file, not a link: a name another user
// could swap between a look and an unlink by path is never followed. A
// temporary folder whose path passes through a link (one the administrator
// set) cannot be opened that way; there the name is removed by its path.
Status removeTemporaryFile(Platform& platform, const std::string& temporaryFile, bool bWritten) {
    if (Status deletable = platform.isDeletableFile(temporaryFile); !deletable) {
        return deletable;
    }
    if (!bWritten) {
        return {};
    }
    // The removal itself is best effort: the may-delete rule decided.
    const std::string folderPath = PathTool::deletingLastPathComponent(temporaryFile);
    const std::string name = PathTool::lastPathComponent(temporaryFile);
    Platform::FolderHandle folder = Platform::kNoFolder;
    if (!platform.openFolderWithoutLinks(Platform::kNoFolder,
                                         folderPath.empty() ? "." : folderPath, folder)) {
        static_cast<void>(platform.removeFile(temporaryFile));
        return {};
    }
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;
    // Anything but our regular file at the name is left alone.
    if (platform.openFileIn(folder, name, file, identity)) {
        static_cast<void>(platform.removeFileIn(folder, name));
    }
    return {};
}

}  // namespace

bool OpenTypeManager::writeTemporaryFile(const std::string& tempPath) {
    Platform& platform = *m_pPlatform;
    m_TemporaryPath = tempPath;
    for (;;) {
        bool bNameTaken = false;
        const Status written = platform.createNewFileFromRuns(m_TemporaryPath, m_WriteRuns,
                                                              m_NewFilePermissions, bNameTaken);
        if (written) {
            return true;
        }
        // The cause stays the create's, not that of a look at the next name.
        m_Failure.cause = written.cause();
        if (!bNameTaken || !m_NextTemporaryPath) {
            return false;
        }
        m_TemporaryPath = m_NextTemporaryPath();
        if (m_TemporaryPath.empty()) {
            return false;
        }
    }
}

int32_t OpenTypeManager::updateOpenTypeDiff(const std::string& path,
                                            const UpdateSourceEntry* entry,
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    Platform& platform = *m_pPlatform;
    // The failure of a step of the job itself (not the load's or the
    // assembly's, which note their own).
    const auto failed = [this, &path](int32_t result, UpdateStep step, const Cause& cause) {
        m_Failure = Failure();
        m_Failure.result = result;
        m_Failure.step = step;
        m_Failure.cause = cause;
        m_Failure.path = path;
        return result;
    };

    // A font that cannot be opened by the rule above reads as one that
    // cannot be read (no file: the load gives 2).
    InstalledFile installed;
    bool bLinkRefused = false;
    const Status opened = openInstalledFile(platform, path, installed, bLinkRefused);
    int32_t result = loadInstalledFont(installed.file, path, callback, userData, count, index);
    if (result != kUpdateOK) {
        if (!opened && result != kUpdateStopped) {
            return failed(result, bLinkRefused ? UpdateStep::FollowLink : UpdateStep::OpenFont,
                          opened.cause());
        }
        return result;
    }
    if (entry == nullptr || entry->fullpath.empty()) {
        return failed(kUpdateErrorFont, UpdateStep::ReadSabun, Cause());
    }
    TemporaryNames temporaryNames(platform);
    std::string temporaryFile = temporaryNames.next();
    const std::string& sabunPath = entry->fullpath;

    m_NextTemporaryPath = [&temporaryNames] { return temporaryNames.next(); };
    m_TemporaryPath.clear();
    result = creatFontFileDiff(path, sabunPath, temporaryFile, callback, userData, count, index);
    m_NextTemporaryPath = nullptr;
    if (!m_TemporaryPath.empty()) {
        temporaryFile = m_TemporaryPath;
    }
    // Only a finished assembly leaves a file of ours at the temporary path; a
    // failed write has removed its own remains.
    const bool bTemporaryWritten = result == kUpdateOK;
    if (result == kUpdateOK) {
        const Message message2(MessageId::kCopying, {PathTool::lastPathComponent(sabunPath)});
        if (reportProgress(callback, userData, count, index, 100, path, message2)) {
            result = failed(kUpdateStopped, UpdateStep::None, Cause());
        } else {
            const Replacement replacement =
                replaceInstalledFont(platform, installed, temporaryFile, m_VerifyCheckSum);
            result = failed(replacement.result, replacement.step, replacement.cause);
        }
    }

    // Whatever the replacement did, the installed path now holds a whole
    // font, the old or the new one: the temporary copy has served its turn
    // and goes in every outcome.
    if (Status removed = removeTemporaryFile(platform, temporaryFile, bTemporaryWritten);
        !removed) {
        result = failed(kUpdateErrorTempDelete, UpdateStep::RemoveTemporary, removed.cause());
    }
    return result;
}

bool OpenTypeManager::mayReplaceInstalledFont(Platform& platform, const std::string& path) {
    InstalledFile installed;
    bool bLinkRefused = false;
    return openInstalledFile(platform, path, installed, bLinkRefused) &&
           platform.isDeletableFileIn(installed.folder, installed.file);
}

bool OpenTypeManager::refusesInstalledLink(Platform& platform, const std::string& path) {
    InstalledFile installed;
    bool bLinkRefused = false;
    return !openInstalledFile(platform, path, installed, bLinkRefused) && bLinkRefused;
}
