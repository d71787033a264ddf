// The meaning of each update result code, as the sabun command prints it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemFailure.h"

class MakeSabunData;
class OpenTypeManager;

class ResultText {
  public:
    // The files of one apply, to name the one a failed step was working on.
    struct ApplyFiles {
        std::string installed;
        std::string sabun;
        std::string out;  // empty when nothing is written
    };

    // One short English line; "unknown result code" for a code the engine
    // never gives.
    static const char* meaning(int32_t code);
    // "CODE: meaning".
    static std::string line(int32_t code);
    // "CODE: meaning", and for a failed load of the installed font or of
    // the sabun file, why, as the engine and the loader tell it.
    static std::string line(int32_t code, const OpenTypeManager& manager);
    // The same, followed by ": cannot read PATH: CAUSE" (or write) when the
    // step that gave the code failed in a system call: `failure` is the
    // platform's note of it, taken right after the engine returned.
    static std::string line(int32_t code, const OpenTypeManager& manager, const ApplyFiles& files,
                            const SystemFailure& failure);
    // That cause alone; empty when the step did not fail in a system call.
    static std::string systemCause(int32_t code, const OpenTypeManager& manager,
                                   const ApplyFiles& files, const SystemFailure& failure);
    // Why the installed font did not load; empty when it did.
    static std::string fontLoadFailure(const OpenTypeManager& manager);
    // Why the sabun file did not load; empty when it did.
    static std::string sabunLoadFailure(const MakeSabunData& data);
};
