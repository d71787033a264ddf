#include "discovery/UpdateRun.h"

#include <memory>
#include <utility>

#include "base/PathTool.h"
#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"
#include "platform/RunLock.h"

namespace {

// The owner of the folder that holds the font at `path`: the user whose own
// runs may revise it too. False when the folder cannot be opened (the job
// then refuses the font by itself).
bool folderOwner(const std::string& path, uint32_t& owner) {
    Platform& platform = Platform::instance();
    const std::string folderPath = PathTool::deletingLastPathComponent(path);
    Platform::FolderHandle folder = Platform::kNoFolder;
    if (!platform.openFolderWithoutLinks(Platform::kNoFolder,
                                         folderPath.empty() ? "." : folderPath, folder)) {
        return false;
    }
    EntryStatus status;
    const bool bKnown = platform.entryStatus(folder, ".", false, status);
    owner = status.owner;
    return bKnown;
}

// Whether another run revised the font at `path` since it was listed: it
// is its sabun file's font `entry`, at a revision past the one the file
// revises. Anything else the job examines and refuses with its own result.
bool revisedByAnotherRun(Platform& platform, const std::string& path,
                         const UpdateSourceEntry* entry) {
    return entry != nullptr && OpenTypeManager(platform).isRevisedPast(path, *entry);
}

}  // namespace

UpdateRun::UpdateRun(std::vector<std::string> fonts, double pauseAfterFont)
    : m_fonts(std::move(fonts)), m_pauseAfterFont(pauseAfterFont) {}

void UpdateRun::setLockWait(double maxSeconds, LockWaitCallback callback, void* userData) {
    m_lockWait = maxSeconds;
    m_lockWaitCallback = callback;
    m_lockWaitUserData = userData;
}

int32_t UpdateRun::run(UpdateProgressCallback callback, void* userData) {
    // The percent arithmetic is in 32 bits: a longer list is cut there.
    const int32_t count = m_fonts.size() > static_cast<size_t>(INT32_MAX)
                              ? INT32_MAX
                              : static_cast<int32_t>(m_fonts.size());
    m_revised = 0;
    m_alreadyRevised.clear();
    m_failedPath.clear();
    m_failureCause = UpdateFailureCause{};

    RunLock lock;
    const auto tell = [this] {
        if (m_lockWaitCallback != nullptr) {
            m_lockWaitCallback(m_lockWaitUserData);
        }
    };
    auto busy = [&] {
        const SystemFailure failure = lock.failure();
        m_failureCause = UpdateFailureCause{UpdateStep::Lock, failure.error, failure.call};
        return kUpdateErrorBusy;
    };
    if (lock.lockRun(m_lockWait, tell) == RunLock::State::Busy) {
        return busy();
    }
    Platform& platform = Platform::instance();
    const bool bRoot = platform.effectiveUserId() == 0;
    // The catalogue the fonts were found with gives each job its sabun file.
    const FontCheckCtrl& catalogue = *FontCheckCtrl::getFontCheckCtrl();

    for (int32_t index = 0; index < count; ++index) {
        const std::string& path = m_fonts[static_cast<size_t>(index)];
        // Root also waits for the runs of the user whose folder holds the
        // font, the one user who may revise it too.
        uint32_t owner = 0;
        if (bRoot && folderOwner(path, owner) &&
            lock.lockUser(owner, m_lockWait, tell) == RunLock::State::Busy) {
            m_failedPath = path;
            return busy();
        }
        const UpdateSourceEntry* entry = catalogue.getUpdateFontPath(path);
        // Whether or not this run waited: the other run may have ended
        // between the listing and this run's start.
        if (revisedByAnotherRun(platform, path, entry)) {
            m_alreadyRevised.push_back(path);
            ++m_revised;
            continue;
        }
        int32_t code = kUpdateOK;
        {
            // One engine object per font, released before the next one.
            auto manager = std::make_unique<OpenTypeManager>(platform);
            manager->setMessageRenderer(m_pRenderer);
            code = manager->updateOpenTypeDiff(path, entry, callback, userData, count, index);
            if (code != kUpdateOK) {
                m_failureCause = manager->failureCause();
            }
        }
        if (code != kUpdateOK) {
            m_failedPath = path;
            return code;
        }
        ++m_revised;
        if (m_pauseAfterFont > 0.0) {
            platform.sleepSeconds(m_pauseAfterFont);
        }
    }
    return kUpdateOK;
}
