#include "tools/sabun/FailureCause.h"

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

std::string FailureCause::text(Access access, const std::string& path,
                               const SystemFailure& failure) {
    if (failure.error == 0) {
        return "";
    }
    // The platform refuses to read anything but a regular file; for a pipe
    // or a device it notes EINVAL, whose own text would mislead.
    if (access == Access::Read && failure.error == EINVAL) {
        return "not a regular file";
    }
    // A new file is created exclusively, so a folder at its name fails as
    // one that exists; say what is there.
    if (access == Access::Write && failure.error == EEXIST) {
        Platform& platform = Platform::instance();
        bool bFolder = false;
        if (!platform.isSymbolicLink(path) && platform.fileExists(path, &bFolder) && bFolder) {
            return std::strerror(EISDIR);
        }
    }
    return std::strerror(failure.error);
}

std::string FailureCause::cannot(Access access, const std::string& path,
                                 const SystemFailure& failure) {
    std::string line = access == Access::Read ? "cannot read " : "cannot write ";
    line += path;
    const std::string cause = text(access, path, failure);
    if (!cause.empty()) {
        line += ": " + cause;
    }
    return line;
}

std::string FailureCause::cannot(Access access, const std::string& path) {
    return cannot(access, path, Platform::lastFailure());
}
