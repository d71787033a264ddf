// The failure of an update run as a value: its result code, the failed
// font's step and cause, and the font. Made from the step and errno the run
// keeps, until the run hands out its failure itself.
#pragma once

#include <cstdint>
#include <string>

#include "base/Failure.h"
#include "discovery/UpdateRun.h"

class RunFailure {
  public:
    static Failure of(const UpdateRun& run, int32_t code) {
        const UpdateFailureCause& kept = run.failureCause();
        Failure failure;
        failure.result = code;
        failure.step = kept.step;
        failure.path = run.failedPath();
        if (kept.error != 0) {
            // Root's refusal of a link stands for the kernel's own.
            failure.cause = kept.step == UpdateStep::FollowLink
                                ? Cause::refused(kept.error, kept.call)
                                : Cause::system(kept.error, kept.call);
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
