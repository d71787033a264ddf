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
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "engine/CommonTool.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableChecksum.h"
#include "engine/UpdateSourceLookup.h"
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

constexpr const char* kMessageCopying =
    "%@のファイルをテンポラリフォルダからファイルをコピーしています。";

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
// following a link, its name in that folder, and the file, opened once.
struct InstalledFile {
    explicit InstalledFile(Platform& platform) : m_platform(platform) {}
    ~InstalledFile() {
        if (file != Platform::kNoFile) {
            m_platform.closeFile(file);
        }
        if (folder != Platform::kNoFolder) {
            m_platform.closeFolder(folder);
        }
    }
    InstalledFile(const InstalledFile&) = delete;
    InstalledFile& operator=(const InstalledFile&) = delete;

    Platform::FolderHandle folder = Platform::kNoFolder;
    std::string name;
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;

  private:
    Platform& m_platform;
};

// A name that stays inside the folder it is looked up in.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens the installed font at `path`. An installed font that is a symbolic
// link is resolved once: the folder of its target is opened by the same
// rule (a relative target from the link's own folder), and the target is
// opened there without following another link. The job then works there:
// the link stays and leads to the revised font.
bool openInstalledFile(Platform& platform, const std::string& path, InstalledFile& installed) {
    std::string folderPath = PathTool::deletingLastPathComponent(path);
    installed.name = PathTool::lastPathComponent(path);
    if (!isPlainName(installed.name) ||
        !platform.openFolderWithoutLinks(Platform::kNoFolder,
                                         folderPath.empty() ? "." : folderPath,
                                         installed.folder)) {
        return false;
    }
    std::string target;
    if (platform.readLinkIn(installed.folder, installed.name, target)) {
        const std::string targetFolder = PathTool::deletingLastPathComponent(target);
        Platform::FolderHandle real = Platform::kNoFolder;
        installed.name = PathTool::lastPathComponent(target);
        if (!isPlainName(installed.name) ||
            !platform.openFolderWithoutLinks(installed.folder,
                                             targetFolder.empty() ? "." : targetFolder, real)) {
            return false;
        }
        platform.closeFolder(installed.folder);
        installed.folder = real;
    }
    return platform.openFileIn(installed.folder, installed.name, installed.file,
                               installed.identity);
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
bool verifyOpenFile(Platform& platform, Platform::FileHandle handle, uint32_t verifySum) {
    std::vector<uint8_t> bytes;
    return platform.readOpenFile(handle, bytes) && Platform::readFileLength(bytes) > 0 &&
           TableChecksum::ofWholeWords(bytes.data(), Platform::readFileLength(bytes)) == verifySum;
}

struct Replacement {
    int32_t result;
    // The temporary file stays: the new font could not be put in place and
    // the temporary file is its only complete copy.
    bool bKeepTemporary;
};

// Keeps the installed font's owner and group where the process may: a
// process that is not root can only give its own file a group it belongs
// to, and that is no reason to refuse the update.
void keepOwner(Platform& platform, Platform::FileHandle handle, const FileAttributes& saved) {
    if (!platform.setOwner(handle, saved.owner, saved.group)) {
        platform.setOwner(handle, UINT32_MAX, saved.group);
    }
}

Replacement replaceInstalledFont(Platform& platform, const InstalledFile& installed,
                                 const std::string& temporaryFile, uint32_t verifySum) {
    // The installed file's permissions and owner. Without them the new file
    // could not be given them: nothing is changed.
    FileAttributes saved;
    if (!platform.openFileAttributes(installed.file, saved)) {
        return {kUpdateErrorWrite, false};
    }
    if (!platform.isDeletableFileIn(installed.folder, installed.file)) {
        return {kUpdateErrorReplace, false};
    }

    // What a killed run left beside this font goes first.
    platform.removeStagedFilesIn(installed.folder, "." + installed.name + kStagedMark,
                                 kStagedSuffixLength);
    std::string staged;
    Platform::FileHandle handle = Platform::kNoFile;
    if (!createStagedFile(platform, installed, temporaryFile, staged, handle)) {
        return {kUpdateErrorReplace, true};
    }
    auto discard = [&](Replacement replacement) {
        if (handle != Platform::kNoFile) {
            platform.closeFile(handle);
        }
        platform.removeFileIn(installed.folder, staged);
        return replacement;
    };
    if (!platform.syncFile(handle)) {
        return discard({kUpdateErrorReplace, true});
    }
    platform.sleepSeconds(kPauseAfterCopy);

    // The installed file's extended attributes, then its metadata attribute
    // (among them) with the type and creator set.
    if (!platform.copyExtendedAttributes(installed.file, handle) ||
        !platform.setTypeCreator(handle, kFileTypeSfnt, kFileCreatorATMC)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    // The owner first: changing it clears the set-user-ID and set-group-ID
    // bits. The access control list after the mode, whose group bits would
    // otherwise become its mask.
    keepOwner(platform, handle, saved);
    if (!platform.setPermissions(handle, saved.permissions) ||
        !platform.copyAccessControlList(installed.file, handle)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    int64_t fileDate = 0;
    if (!platform.localDate(kFileDateYear, kFileDateMonth, kFileDateDay, 0, 0, 0, fileDate) ||
        !platform.setFileDates(handle, fileDate, fileDate)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    if (!verifyOpenFile(platform, handle, verifySum)) {
        return discard({kUpdateErrorWrite, true});
    }
    const bool bClosed = platform.closeFile(handle);
    handle = Platform::kNoFile;
    if (!bClosed) {
        return discard({kUpdateErrorWrite, false});
    }

    // The name must still be the file that was loaded: a font swapped for
    // another file or a link meanwhile is not replaced.
    if (!platform.isSameFileIn(installed.folder, installed.name, installed.identity) ||
        !platform.renameIn(installed.folder, staged, installed.name)) {
        return discard({kUpdateErrorReplace, true});
    }
    // The new font is in place; the folder's flush only makes the rename
    // durable sooner, and its failure undoes nothing.
    platform.syncFolder(installed.folder);
    platform.sleepSeconds(kPauseAfterChange);
    return {kUpdateOK, false};
}

}  // namespace

bool OpenTypeManager::writeTemporaryFile(const std::string& tempPath) {
    Platform& platform = Platform::instance();
    m_TemporaryPath = tempPath;
    for (;;) {
        bool bNameTaken = false;
        if (platform.createNewFile(m_TemporaryPath, m_pWriteData.data(), m_WriteLength,
                                   m_NewFilePermissions, bNameTaken)) {
            return true;
        }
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
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    Platform& platform = Platform::instance();

    // A font that cannot be opened by the rule above reads as one that
    // cannot be read (no file: the load gives 2).
    InstalledFile installed(platform);
    openInstalledFile(platform, path, installed);
    int32_t result = loadInstalledFont(installed.file, path, callback, userData, count, index);
    if (result != kUpdateOK) {
        return result;
    }
    const UpdateSourceLookup* lookup = UpdateSourceLookup::current();
    const UpdateSourceEntry* entry = lookup != nullptr ? lookup->getUpdateFontPath(path) : nullptr;
    if (entry == nullptr) {
        return kUpdateErrorFont;
    }
    TemporaryNames temporaryNames(platform);
    std::string temporaryFile = temporaryNames.next();
    if (entry->fullpath.empty()) {
        return kUpdateErrorFont;
    }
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
    bool bKeepTemporary = false;
    if (result == kUpdateOK) {
        const std::string message2 =
            TextFormat::format(kMessageCopying, {PathTool::lastPathComponent(sabunPath)});
        if (reportProgress(callback, userData, count, index, 100, path, message2)) {
            result = kUpdateStopped;
        } else {
            const Replacement replacement =
                replaceInstalledFont(platform, installed, temporaryFile, m_VerifyCheckSum);
            result = replacement.result;
            bKeepTemporary = replacement.bKeepTemporary;
        }
    }

    if (!bKeepTemporary) {
        if (!platform.isDeletableFile(temporaryFile)) {
            result = kUpdateErrorTempDelete;
        } else if (bTemporaryWritten) {
            platform.removeFile(temporaryFile);
        }
    }
    return result;
}

bool OpenTypeManager::mayReplaceInstalledFont(const std::string& path) {
    Platform& platform = Platform::instance();
    InstalledFile installed(platform);
    return openInstalledFile(platform, path, installed) &&
           platform.isDeletableFileIn(installed.folder, installed.file);
}
