// The update job: load the installed font, assemble the new one into a
// temporary file, and put it in the installed font's place.
//
// The installed file is never removed before its successor is complete: the
// new font is copied to a hidden staged file in the installed font's own
// folder, given its type, creator, owner, permissions and dates, verified,
// and only then renamed over the installed path. Whatever fails, the
// installed path holds either the old font byte for byte or the new,
// verified one.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "engine/OpenTypeManager.h"
#include "engine/UpdateSourceLookup.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"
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
// Names tried for the temporary and the staged file before giving up.
constexpr int kNameTries = 64;

constexpr const char* kMessageCopying =
    "%@のファイルをテンポラリフォルダからファイルをコピーしています。";

// A free name in the temporary folder: "%ld%ld" from the time and the next
// pseudo-random value modulo 255. A name at which anything exists (a link
// included) is passed over for the next value. The assembly creates the file
// exclusively, so a name taken in between makes its write fail.
std::string temporaryPath(Platform& platform) {
    const std::string folder = platform.temporaryDirectory();
    const int64_t now = platform.currentTime();
    std::string path;
    for (int i = 0; i < kNameTries; ++i) {
        int64_t random = platform.nextRandom() % kRandomModulus;
        if (random < 0) {
            random += kRandomModulus;
        }
        path =
            PathTool::appendingPathComponent(folder, TextFormat::format("%ld%ld", {now, random}));
        if (!platform.linkExists(path)) {
            break;
        }
    }
    return path;
}

// A free hidden name beside the installed font for the staged copy. It never
// ends in ".otf", so that nothing takes the staged file for a font.
std::string stagedPath(Platform& platform, const std::string& installedPath) {
    const std::string folder = PathTool::deletingLastPathComponent(installedPath);
    const std::string name = PathTool::lastPathComponent(installedPath);
    std::string path;
    for (int i = 0; i < kNameTries; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06" PRIx32,
                      static_cast<uint32_t>(platform.nextRandom()) & 0xFFFFFFu);
        path = PathTool::appendingPathComponent(folder, "." + name + ".tokiwaza-" + suffix);
        if (!platform.linkExists(path)) {
            break;
        }
    }
    return path;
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

Replacement replaceInstalledFont(const OpenTypeManager& manager, Platform& platform,
                                 const std::string& installedPath, const std::string& temporaryFile,
                                 uint32_t verifySum) {
    // The installed file's permissions (and owner), following a link. Without
    // them the new file could not be given them: nothing is changed.
    FileAttributes saved;
    if (!platform.fileAttributes(installedPath, saved)) {
        return {kUpdateErrorWrite, false};
    }
    if (!platform.isDeletableFile(installedPath)) {
        return {kUpdateErrorReplace, false};
    }

    const std::string staged = stagedPath(platform, installedPath);
    Platform::FileHandle handle = Platform::kNoFile;
    if (!platform.copyToNewFile(temporaryFile, staged, handle)) {
        return {kUpdateErrorReplace, true};
    }
    auto discard = [&](Replacement replacement) {
        if (handle != Platform::kNoFile) {
            platform.closeFile(handle);
        }
        platform.removeFile(staged);
        return replacement;
    };
    if (!platform.syncFile(handle)) {
        return discard({kUpdateErrorReplace, true});
    }
    platform.sleepSeconds(kPauseAfterCopy);

    if (!platform.setTypeCreator(handle, kFileTypeSfnt, kFileCreatorATMC)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    keepOwner(platform, handle, saved);
    if (!platform.setPermissions(handle, saved.permissions)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    int64_t fileDate = 0;
    if (!platform.localDate(kFileDateYear, kFileDateMonth, kFileDateDay, 0, 0, 0, fileDate) ||
        !platform.setFileDates(handle, fileDate, fileDate)) {
        return discard({kUpdateErrorWrite, false});
    }
    platform.sleepSeconds(kPauseAfterChange);

    const bool bClosed = platform.closeFile(handle);
    handle = Platform::kNoFile;
    if (!bClosed) {
        return discard({kUpdateErrorWrite, false});
    }

    if (!manager.compareFontData(staged, verifySum)) {
        return discard({kUpdateErrorWrite, true});
    }

    if (!platform.renameFile(staged, installedPath)) {
        return discard({kUpdateErrorReplace, true});
    }
    // The new font is in place; the folder's flush only makes the rename
    // durable sooner, and its failure undoes nothing.
    platform.syncDirectory(PathTool::deletingLastPathComponent(installedPath));
    platform.sleepSeconds(kPauseAfterChange);
    return {kUpdateOK, false};
}

}  // namespace

int32_t OpenTypeManager::updateOpenTypeDiff(const std::string& path,
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    Platform& platform = Platform::instance();

    int32_t result = loadInstalledFont(path, callback, userData, count, index);
    if (result != kUpdateOK) {
        return result;
    }
    const UpdateSourceLookup* lookup = UpdateSourceLookup::current();
    const UpdateSourceEntry* entry = lookup != nullptr ? lookup->getUpdateFontPath(path) : nullptr;
    if (entry == nullptr) {
        return kUpdateErrorFont;
    }
    const std::string temporaryFile = temporaryPath(platform);
    if (entry->fullpath.empty()) {
        return kUpdateErrorFont;
    }
    const std::string& sabunPath = entry->fullpath;

    result = creatFontFileDiff(path, sabunPath, temporaryFile, callback, userData, count, index);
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
                replaceInstalledFont(*this, platform, path, temporaryFile, m_VerifyCheckSum);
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
