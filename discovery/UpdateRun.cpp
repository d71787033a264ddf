#include "discovery/UpdateRun.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "base/PathTool.h"
#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"
#include "platform/RunLock.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    const bool bKnown = platform.entryStatus(folder, ".", false, status).ok();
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

std::vector<std::string> UpdateRun::fontsThatCameOut(Outcome outcome) const {
    std::vector<std::string> fonts;
    for (size_t i = 0; i < m_outcomes.size() && i < m_fonts.size(); ++i) {
        if (m_outcomes[i] == outcome) {
            fonts.push_back(m_fonts[i]);
        }
    }
    return fonts;
}

size_t UpdateRun::revisedCount() const {
    return static_cast<size_t>(std::count_if(m_outcomes.begin(), m_outcomes.end(), [](Outcome o) {
        return o == Outcome::Revised || o == Outcome::RevisedByOther;
    }));
}

void UpdateRun::end(size_t index, Outcome outcome) {
    m_outcomes[index] = outcome;
    if (m_watch.ended != nullptr) {
        m_watch.ended(index, outcome, m_watch.userData);
    }
}

int32_t UpdateRun::revise(size_t index, int32_t order, int32_t count,
                          UpdateProgressCallback callback, void* userData) {
    Platform& platform = Platform::instance();
    const std::string& path = m_fonts[index];
    // The catalogue the fonts were found with gives each job its sabun file.
    const UpdateSourceEntry* entry = FontCheckCtrl::getFontCheckCtrl()->getUpdateFontPath(path);
    // Whether or not this run waited: the other run may have ended between
    // the listing and this run's start.
    if (revisedByAnotherRun(platform, path, entry)) {
        m_alreadyRevised.push_back(path);
        end(index, Outcome::RevisedByOther);
        return kUpdateOK;
    }
    if (m_watch.began != nullptr) {
        m_watch.began(index, m_watch.userData);
    }
    int32_t code = kUpdateOK;
    {
        // One engine object per font, released before the next one.
        auto manager = std::make_unique<OpenTypeManager>(platform);
        manager->setMessageRenderer(m_pRenderer);
        code = manager->updateOpenTypeDiff(path, entry, callback, userData, count, order);
        if (code != kUpdateOK) {
            m_failure = manager->failure();
            m_failure.result = code;
            m_failure.path = path;
        }
    }
    if (code != kUpdateOK) {
        m_failedPath = path;
        end(index, Outcome::Failed);
        return code;
    }
    end(index, Outcome::Revised);
    if (m_pauseAfterFont > 0.0) {
        platform.sleepSeconds(m_pauseAfterFont);
    }
    return kUpdateOK;
}

Failure UpdateRun::busyFailure(const std::string& path) const {
    Failure failure;
    failure.result = kUpdateErrorBusy;
    failure.step = UpdateStep::Lock;
    failure.cause = m_busyCause;
    failure.path = path;
    return failure;
}

int32_t UpdateRun::run(UpdateProgressCallback callback, void* userData) {
    // The percent arithmetic is in 32 bits: a longer list is cut there.
    const size_t count = std::min(m_fonts.size(), static_cast<size_t>(INT32_MAX));
    m_outcomes.assign(m_fonts.size(), Outcome::NotAttempted);
    m_alreadyRevised.clear();
    m_failedPath.clear();
    m_failure = Failure();
    m_busyCause = Cause();

    RunLock lock;
    bool bTold = false;
    const auto tell = [this, &bTold] {
        if (!bTold && m_lockWaitCallback != nullptr) {
            bTold = true;
            m_lockWaitCallback(m_lockWaitUserData);
        }
    };
    if (const RunLock::Outcome outcome = lock.lockRun(m_lockWait, tell);
        outcome.state == RunLock::State::Busy) {
        m_busyCause = outcome.cause;
        m_failure = busyFailure(std::string());
        return kUpdateErrorBusy;
    }
    const bool bRoot = Platform::instance().effectiveUserId() == 0;

    // The fonts whose owner's lock was held when the run came to them, and
    // since when each owner's lock has been found held.
    struct Held {
        size_t index;
        uint32_t owner;
    };
    std::vector<Held> held;
    std::map<uint32_t, Clock::time_point> heldSince;
    int32_t order = 0;
    for (size_t index = 0; index < count; ++index) {
        uint32_t owner = 0;
        if (bRoot && folderOwner(m_fonts[index], owner) &&
            lock.lockUser(owner, 0.0, {}) == RunLock::State::Busy) {
            heldSince.emplace(owner, Clock::now());
            held.push_back(Held{index, owner});
            continue;
        }
        const int32_t code =
            revise(index, order++, static_cast<int32_t>(count), callback, userData);
        if (code != kUpdateOK) {
            return code;
        }
    }

    // Back to the held fonts, each owner's wait bounded from when it began.
    bool bBusy = false;
    for (const Held& font : held) {
        const double waited =
            std::chrono::duration<double>(Clock::now() - heldSince[font.owner]).count();
        const double left = std::max(0.0, m_lockWait - waited);
        if (const RunLock::Outcome outcome = lock.lockUser(font.owner, left, tell);
            outcome.state == RunLock::State::Busy) {
            if (!bBusy) {
                bBusy = true;
                m_busyCause = outcome.cause;
            }
            end(font.index, Outcome::Busy);
            continue;
        }
        const int32_t code =
            revise(font.index, order++, static_cast<int32_t>(count), callback, userData);
        if (code != kUpdateOK) {
            return code;
        }
    }
    if (bBusy) {
        m_failedPath = fontsThatCameOut(Outcome::Busy).front();
        m_failure = busyFailure(m_failedPath);
        return kUpdateErrorBusy;
    }
    return kUpdateOK;
}
