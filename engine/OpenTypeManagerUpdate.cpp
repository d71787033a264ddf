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
// pass mayRootFollow; `bLinkRefused` tells that it did not.
bool openInstalledFile(Platform& platform, const std::string& path, InstalledFile& installed,
                       bool& bLinkRefused) {
    bLinkRefused = false;
    std::string folderPath = PathTool::deletingLastPathComponent(path);
    installed.name = PathTool::lastPathComponent(path);
    if (!isPlainName(installed.name) ||
        !platform.openFolderWithoutLinks(Platform::kNoFolder,
                                         folderPath.empty() ? "." : folderPath,
                                         installed.folder)) {
        return false;
    }
    std::string target;
    if (!platform.readLinkIn(installed.folder, installed.name, target)) {
        return platform.openFileIn(installed.folder, installed.name, installed.file,
                                   installed.identity);
    }
    const bool bGuarded = platform.effectiveUserId() == 0;
    EntryStatus link;
    if (bGuarded &&
        !platform.entryStatus(installed.folder, installed.name.c_str(), false, link)) {
        return false;
    }
    const std::string targetFolder = PathTool::deletingLastPathComponent(target);
    Platform::FolderHandle real = Platform::kNoFolder;
    installed.name = PathTool::lastPathComponent(target);
    if (!isPlainName(installed.name) ||
        !platform.openFolderWithoutLinks(installed.folder,
                                         targetFolder.empty() ? "." : targetFolder, real)) {
        return false;
    }
    installed.folder = std::move(real);
    if (!platform.openFileIn(installed.folder, installed.name, installed.file,
                             installed.identity)) {
        return false;
    }
    if (bGuarded) {
        const std::string targetPath =
            lexicalPath(!target.empty() && target[0] == '/' ? target : folderPath + "/" + target);
        if (targetPath.empty() || !mayRootFollow(platform, targetPath, link.owner, installed)) {
            // Nothing of the target is loaded.
            installed.file.close();
            bLinkRefused = true;
            return false;
        }
    }
    return true;
}

// Creates the staged file: a hidden name beside the installed font, drawn
// anew while a name is taken. It never ends in ".otf", so that nothing takes
// it for a font.
bool createStagedFile(Platform& platform, const InstalledFile& installed,
                      const std::string& temporaryFile, std::string& staged,
                      Platform::FileHandle& handle) {
    NameDraw draw(platform);
    uint64_t value = 0;
    bool bPredictable = false;
    while (draw.next(value, bPredictable)) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06" PRIx32,
                      static_cast<uint32_t>(value) & 0xFFFFFFu);
        staged = "." + installed.name + kStagedMark + suffix;
        bool bNameTaken = false;
        if (platform.copyToNewFileIn(installed.folder, staged, temporaryFile, handle,
                                     bNameTaken)) {
            return true;
        }
        if (!bNameTaken) {
            return false;
        }
    }
    return false;
}

// Whether the open file sums to the verification sum.
bool verifyOpenFile(Platform& platform, const Platform::FileHandle& handle, uint32_t verifySum) {
    std::vector<uint8_t> bytes;
    return platform.readOpenFile(handle, bytes) && !bytes.empty() &&
           TableChecksum::ofWholeWords(bytes.data(), bytes.size()) == verifySum;
}

// How the replacement ended: the result code and, for a failure, its step
// and the cause the platform noted for the call that failed.
struct Replacement {
    int32_t result = kUpdateOK;
    UpdateFailureCause cause;
};

Replacement failedAt(int32_t result, UpdateStep step) {
    const SystemFailure failure = Platform::lastFailure();
    return {result, UpdateFailureCause{step, failure.error, failure.call}};
}

// Keeps the installed font's owner and group where the process may: a
// process that is not root can only give its own file a group it belongs
// to, and that is no reason to refuse the update.
void keepOwner(Platform& platform, const Platform::FileHandle& handle,
               const FileAttributes& saved) {
    if (!platform.setOwner(handle, saved.owner, saved.group)) {
        platform.setOwner(handle, UINT32_MAX, saved.group);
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
    Platform::clearFailure();
    FileAttributes saved;
    if (!platform.openFileAttributes(installed.file, saved)) {
        return failedAt(kUpdateErrorWrite, UpdateStep::OpenFont);
    }
    Platform::clearFailure();
    if (!platform.isDeletableFileIn(installed.folder, installed.file)) {
        Replacement refused = failedAt(kUpdateErrorReplace, UpdateStep::Replace);
        if (refused.cause.error == 0) {
            // The test is the kernel's rule for unlink, which says EACCES.
            refused.cause.error = EACCES;
            refused.cause.call = "unlinkat";
        }
        return refused;
    }

    // What a killed run left beside this font goes first.
    platform.removeStagedFilesIn(installed.folder, "." + installed.name + kStagedMark,
                                 kStagedSuffixLength);
    std::string staged;
    Platform::FileHandle handle = Platform::kNoFile;
    Platform::clearFailure();
    if (!createStagedFile(platform, installed, temporaryFile, staged, handle)) {
        return failedAt(kUpdateErrorReplace, UpdateStep::Stage);
    }
    // Takes the cause before the clean-up's calls can note theirs.
    auto discard = [&](int32_t result, UpdateStep step) {
        const Replacement failed = failedAt(result, step);
        handle.close();
        platform.removeFileIn(installed.folder, staged);
        return failed;
    };
    platform.sleepSeconds(kPauseAfterCopy);

    // The installed file's extended attributes, then its metadata attribute
    // (among them) with the type and creator set.
    Platform::clearFailure();
    if (!platform.copyExtendedAttributes(installed.file, handle) ||
        !platform.setTypeCreator(handle, kFileTypeSfnt, kFileCreatorATMC)) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes);
    }
    platform.sleepSeconds(kPauseAfterChange);

    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits. The access control list after the mode, whose group bits would
    // otherwise become its mask.
    keepOwner(platform, handle, saved);
    Platform::clearFailure();
    if (!platform.setPermissions(handle, saved.permissions) ||
        !platform.copyAccessControlList(installed.file, handle)) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes);
    }
    platform.sleepSeconds(kPauseAfterChange);

    int64_t fileDate = 0;
    Platform::clearFailure();
    if (!platform.localDate(kFileDateYear, kFileDateMonth, kFileDateDay, 0, 0, 0, fileDate) ||
        !platform.setFileDates(handle, fileDate, fileDate)) {
        return discard(kUpdateErrorWrite, UpdateStep::SetAttributes);
    }
    platform.sleepSeconds(kPauseAfterChange);

    Platform::clearFailure();
    if (!platform.syncFile(handle)) {
        return discard(kUpdateErrorReplace, UpdateStep::Stage);
    }
    Platform::clearFailure();
    if (!verifyOpenFile(platform, handle, verifySum)) {
        return discard(kUpdateErrorWrite, UpdateStep::Verify);
    }
    Platform::clearFailure();
    const bool bClosed = handle.close();
    if (!bClosed) {
        return discard(kUpdateErrorWrite, UpdateStep::Stage);
    }

    // The name must still be the file that was loaded: a font swapped for
    // another file or a link meanwhile is not replaced.
    Platform::clearFailure();
    if (!platform.isSameFileIn(installed.folder, installed.name, installed.identity) ||
        !platform.renameIn(installed.folder, staged, installed.name)) {
        return discard(kUpdateErrorReplace, UpdateStep::Replace);
    }
    // The new font is in place; the folder's flush only makes the rename
    // durable sooner, and its failure undoes nothing.
    platform.syncFolder(installed.folder);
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
bool removeTemporaryFile(Platform& platform, const std::string& temporaryFile, bool bWritten) {
    if (!platform.isDeletableFile(temporaryFile)) {
        return false;
    }
    if (!bWritten) {
        return true;
    }
    const std::string folderPath = PathTool::deletingLastPathComponent(temporaryFile);
    const std::string name = PathTool::lastPathComponent(temporaryFile);
    Platform::FolderHandle folder = Platform::kNoFolder;
    if (!platform.openFolderWithoutLinks(Platform::kNoFolder,
                                         folderPath.empty() ? "." : folderPath, folder)) {
        platform.removeFile(temporaryFile);
        return true;
    }
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;
    // Anything but our regular file at the name is left alone.
    if (platform.openFileIn(folder, name, file, identity)) {
        platform.removeFileIn(folder, name);
    }
    return true;
}

}  // namespace

bool OpenTypeManager::writeTemporaryFile(const std::string& tempPath) {
    Platform& platform = *m_pPlatform;
    m_TemporaryPath = tempPath;
    for (;;) {
        bool bNameTaken = false;
        if (platform.createNewFileFromRuns(m_TemporaryPath, m_WriteRuns, m_NewFilePermissions,
                                           bNameTaken)) {
            return true;
        }
        if (!bNameTaken || !m_NextTemporaryPath) {
            return false;
        }
        // The cause stays the create's, not that of a look at the next name.
        const SystemFailure taken = Platform::lastFailure();
        m_TemporaryPath = m_NextTemporaryPath();
        if (m_TemporaryPath.empty()) {
            Platform::noteFailure(taken.error, taken.call);
            return false;
        }
    }
}

int32_t OpenTypeManager::updateOpenTypeDiff(const std::string& path,
                                            const UpdateSourceEntry* entry,
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    Platform& platform = *m_pPlatform;
    m_FailureCause = UpdateFailureCause{};
    auto noteCause = [this](UpdateStep step) {
        const SystemFailure failure = Platform::lastFailure();
        m_FailureCause = UpdateFailureCause{step, failure.error, failure.call};
    };

    // A font that cannot be opened by the rule above reads as one that
    // cannot be read (no file: the load gives 2).
    InstalledFile installed;
    Platform::clearFailure();
    bool bLinkRefused = false;
    const bool bOpened = openInstalledFile(platform, path, installed, bLinkRefused);
    if (bLinkRefused) {
        // Refused as the kernel refuses a protected link: EACCES.
        m_FailureCause = UpdateFailureCause{UpdateStep::FollowLink, EACCES, "open"};
    } else if (!bOpened) {
        noteCause(UpdateStep::OpenFont);
    }
    const UpdateFailureCause openCause = m_FailureCause;
    Platform::clearFailure();
    int32_t result = loadInstalledFont(installed.file, path, callback, userData, count, index);
    if (result != kUpdateOK) {
        if (!bOpened) {
            m_FailureCause = openCause;
        } else if (result != kUpdateStopped) {
            noteCause(UpdateStep::ReadFont);
        }
        return result;
    }
    if (entry == nullptr) {
        m_FailureCause = UpdateFailureCause{UpdateStep::ReadSabun, 0, ""};
        return kUpdateErrorFont;
    }
    TemporaryNames temporaryNames(platform);
    std::string temporaryFile = temporaryNames.next();
    if (entry->fullpath.empty()) {
        m_FailureCause = UpdateFailureCause{UpdateStep::ReadSabun, 0, ""};
        return kUpdateErrorFont;
    }
    const std::string& sabunPath = entry->fullpath;

    m_NextTemporaryPath = [&temporaryNames] { return temporaryNames.next(); };
    m_TemporaryPath.clear();
    Platform::clearFailure();
    result = creatFontFileDiff(path, sabunPath, temporaryFile, callback, userData, count, index);
    m_NextTemporaryPath = nullptr;
    if (!m_TemporaryPath.empty()) {
        temporaryFile = m_TemporaryPath;
    }
    if (result == kUpdateErrorSabun) {
        noteCause(UpdateStep::ReadSabun);
    } else if (result == kUpdateErrorWrite) {
        noteCause(UpdateStep::WriteTemporary);
    } else if (result != kUpdateOK && result != kUpdateStopped) {
        noteCause(UpdateStep::Assemble);
    }
    // Only a finished assembly leaves a file of ours at the temporary path; a
    // failed write has removed its own remains.
    const bool bTemporaryWritten = result == kUpdateOK;
    if (result == kUpdateOK) {
        const Message message2(MessageId::kCopying, {PathTool::lastPathComponent(sabunPath)});
        if (reportProgress(callback, userData, count, index, 100, path, message2)) {
            result = kUpdateStopped;
        } else {
            const Replacement replacement =
                replaceInstalledFont(platform, installed, temporaryFile, m_VerifyCheckSum);
            result = replacement.result;
            m_FailureCause = replacement.cause;
        }
    }

    // Whatever the replacement did, the installed path now holds a whole
    // font, the old or the new one: the temporary copy has served its turn
    // and goes in every outcome.
    Platform::clearFailure();
    if (!removeTemporaryFile(platform, temporaryFile, bTemporaryWritten)) {
        noteCause(UpdateStep::RemoveTemporary);
        if (m_FailureCause.error == 0) {
            m_FailureCause.error = EACCES;
            m_FailureCause.call = "unlink";
        }
        result = kUpdateErrorTempDelete;
    }
    return result;
}

bool OpenTypeManager::mayReplaceInstalledFont(Platform& platform, const std::string& path) {
    InstalledFile installed;
    bool bLinkRefused = false;
    return openInstalledFile(platform, path, installed, bLinkRefused) &&
           platform.isDeletableFileIn(installed.folder, installed.file);
}
