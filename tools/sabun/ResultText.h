// The meaning of each update result code, as the sabun command prints it.
#pragma once

#include <cstdint>
#include <string>

#include "base/Cause.h"
#include "discovery/FailureText.h"

class OpenTypeManager;

class ResultText {
  public:
    // The files of one apply, to name the one a failed step was working on.
    using ApplyFiles = FailureText::ApplyFiles;

    // What the code means, in English (UpdateResultMessage::meaning);
    // "unknown result code" for a code the engine never gives.
    static std::string meaning(int32_t code);
    // "CODE: meaning".
    static std::string line(int32_t code);
    // "CODE: meaning", and for a failed load of the installed font or of
    // the sabun file, why, as the engine and the loader tell it.
    static std::string line(int32_t code, const OpenTypeManager& manager);
    // The same, followed by ": cannot read PATH: CAUSE" (or write) when the
    // step that gave the code failed in a system call: `failure` is the
    // cause the platform returned for it.
    static std::string line(int32_t code, const OpenTypeManager& manager, const ApplyFiles& files,
                            const Cause& failure);
};
