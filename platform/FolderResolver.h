// The platform's one way to open a folder by its path without following a
// symbolic link in any component: the installed font's folder of the
// replacement, the run lock's folder, and the way down to a folder that
// root's link rule compares with the search's. Only for platform/.
//
// With openat2 and RESOLVE_NO_SYMLINKS where the kernel has it; where it
// does not (ENOSYS, or EPERM from a sandbox's system call filter), one
// component at a time, each opened inside the one before with
// O_DIRECTORY|O_NOFOLLOW. Both ways give the same answers:
// - a path starting at "/" is resolved from the root, any other from `base`
//   (an open folder, or AT_FDCWD); an empty path is `base` itself;
// - "." and empty components (a doubled or a trailing '/') stay in place;
// - ".." is the parent of the folder reached so far, as the kernel has it:
//   never through a link, and no higher than the root. A path that names
//   a folder through ".." names it through the folders on the way, which
//   are checked like every other; a caller that must know which folder it
//   got compares what it opened (its device and inode), as root's link
//   rule does;
// - a link in any component, the last one included, is refused with ELOOP
//   (by the kernel with openat2, marked as ours on the component walk);
// - the folder is opened O_RDONLY|O_DIRECTORY|O_CLOEXEC, for listing,
//   fstat and fsync; the folders on the way need only be searchable.
#pragma once

#include <string_view>

#include "base/Status.h"

class FolderResolver {
  public:
    enum class Method {
        kOpenat2,     // openat2 where the kernel has it, else the component walk
        kComponents,  // the component walk only (tests ask for it)
    };
    struct Options {
        Method method = Method::kOpenat2;
        // Every folder on the way, the last one included, lies on the file
        // system of the folder the resolution starts from (`base`, or the
        // root): the search's rule for a volume, which never crosses into
        // another file system mounted inside it. Always the component walk,
        // which looks at each folder's device.
        bool bSameFileSystem = false;
    };

    // Opens the folder at `path`. On success `fd` is its descriptor, the
    // caller's to close; on failure -1, with the cause returned.
    static Status open(int base, std::string_view path, const Options& options, int& fd);
    static Status open(int base, std::string_view path, int& fd) {
        return open(base, path, Options{}, fd);
    }
};
