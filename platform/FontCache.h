// fontconfig's cache of the folders a run changed. Replacing a font gives its
// folder a new modification time, and fontconfig then takes that folder's
// cache for stale: every application rescans the folder until the cache is
// written again. After a run the programs rebuild the caches of the folders
// they changed, through libfontconfig, so applications see the new revision
// at once.
#pragma once

#include <time.h>

#include <cstddef>
#include <string>
#include <vector>

class FontCache {
  public:
    // Rebuilds, with the configuration the running user has (the system
    // configuration for root), the cache of each folder that holds one of
    // the first `count` fonts: the folder as the path names it and, for a
    // font reached through a link, the folder the link leads to. Only folders
    // the configuration lists, or that lie below one it lists, are scanned:
    // they are the folders fontconfig scans anyway, and no other folder gets
    // a cache. The cache goes where fontconfig writes it, the first cache
    // folder the user may write: the system cache for root, the user's own
    // otherwise. True when every such folder has a current cache afterwards;
    // `rescanned` (when given) receives how many folders were scanned.
    static bool refresh(const std::vector<std::string>& fonts, size_t count,
                        size_t* rescanned = nullptr);
    // The same for the user who ran the privileged helper, after a run that
    // began at `runStart` (now()): a folder whose current cache was written
    // since then (by the helper, in the system cache) is left as it is, so
    // only the folders the system's configuration does not reach, such as
    // the user's own, are scanned again.
    static bool refreshAfterHelper(const std::vector<std::string>& fonts, size_t count,
                                   const struct timespec& runStart, size_t* rescanned = nullptr);
    // The moment to give refreshAfterHelper.
    static struct timespec now();

    // The folders of the first `count` fonts that `refresh` rescans, given the
    // configuration's font folders; in the order first met, each once.
    static std::vector<std::string> foldersToRescan(const std::vector<std::string>& fonts,
                                                    size_t count,
                                                    const std::vector<std::string>& fontFolders);

  private:
    static bool rescan(const std::vector<std::string>& fonts, size_t count,
                       const struct timespec* keepSince, size_t* rescanned);
};
