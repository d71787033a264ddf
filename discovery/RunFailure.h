// The failure of one font's update job as a value: its result code, step
// and cause, the engine's own reason where the engine refused the bytes (a
// damaged table with its directory entry and tag, a sabun file that does
// not load, rebuilt tables that do not match their digest file), and the
// font. Taken from the job's engine object before it is released; and the
// failure of a font another run held busy.
#pragma once

#include <cstdint>
#include <string>

#include "base/Failure.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "sabun/MakeSabunData.h"

class RunFailure {
  public:
    static Failure ofJob(const OpenTypeManager& manager, int32_t code, const std::string& path) {
        const UpdateFailureCause& kept = manager.failureCause();
        Failure failure;
        failure.result = code;
        failure.step = kept.step;
        failure.path = path;
        if (kept.error != 0) {
            // Root's refusal of a link stands for the kernel's own.
            failure.cause = kept.step == UpdateStep::FollowLink
                                ? Cause::refused(kept.error, kept.call)
                                : Cause::system(kept.error, kept.call);
            return failure;
        }
        using LoadReason = OpenTypeManager::LoadReason;
        const LoadReason load = manager.getLoadReason();
        const TableDigest::Result digest = manager.getDigestResult();
        const MakeSabunData* sabun = manager.sabunObject();
        if (code == kUpdateErrorFont && kept.step == UpdateStep::ReadFont &&
            load != LoadReason::kLoaded && load != LoadReason::kNotLoaded &&
            load != LoadReason::kStopped) {
            failure.cause = Cause::reason(CauseKind::kFontLoad, load);
            failure.entry = manager.getLoadFailedEntry();
            if (failure.entry >= 0) {
                failure.tag.assign(manager.getLoadFailedTag(), 4);
            }
        } else if (code == kUpdateErrorFont && (digest == TableDigest::Result::kMismatch ||
                                                digest == TableDigest::Result::kMalformed ||
                                                digest == TableDigest::Result::kUnreadable)) {
            failure.cause = Cause::reason(CauseKind::kDigest, digest);
        } else if (code == kUpdateErrorSabun && sabun != nullptr &&
                   sabun->getLoadReason() != MakeSabunData::Reason::kLoaded &&
                   sabun->getLoadReason() != MakeSabunData::Reason::kNotLoaded) {
            failure.cause = Cause::reason(CauseKind::kSabunLoad, sabun->getLoadReason());
            failure.instruction = sabun->getFailedRecord();
        } else if (code == kUpdateErrorSerial) {
            failure.cause = Cause{CauseKind::kSerial, 0, "", 0};
        }
        return failure;
    }
    // The failure of a font whose lock another run held for the whole wait.
    static Failure busy(const UpdateRun& run, const std::string& path) {
        const UpdateFailureCause& kept = run.busyCause();
        Failure failure;
        failure.result = kUpdateErrorBusy;
        failure.step = kept.step;
        failure.path = path;
        if (kept.error != 0) {
            failure.cause = Cause::system(kept.error, kept.call);
        }
        return failure;
    }
};
