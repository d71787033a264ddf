// What the sabun command says when a system call failed on one of its
// files: "cannot write /x/y.otf: No space left on device". The cause comes
// from the platform's note of the call that failed.
#pragma once

#include <string>

#include "platform/SystemFailure.h"

class FailureCause {
  public:
    enum class Access { Read, Write };

    // The cause in words: the system's text for the error ("Permission
    // denied", "No space left on device"), "not a regular file" for a file
    // refused for its kind, "Is a directory" for a folder in the place of a
    // file to write. Empty when no system call failed (error 0).
    static std::string text(Access access, const std::string& path, const SystemFailure& failure);

    // "cannot read PATH: CAUSE" (or write), without ": CAUSE" when the
    // failure names none.
    static std::string cannot(Access access, const std::string& path,
                              const SystemFailure& failure);
    // The same with the calling thread's last platform failure.
    static std::string cannot(Access access, const std::string& path);
};
