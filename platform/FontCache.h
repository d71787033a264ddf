// fontconfig's cache of the folders a run changed. Replacing a font gives its
// folder a new modification time, and fontconfig then takes that folder's
// cache for stale: every application rescans the folder until the cache is
// written again. After a run the programs rebuild the caches of the folders
// they changed, through libfontconfig, so applications see the new revision
// at once.
//
// fontconfig opens whatever a folder holds, and follows every link in it.
// Run by root over a folder a user controls it would block for good on a
// FIFO the user planted there, and read a link to a file only root may read
// into a cache anyone may read. So every folder is refreshed with the rights
// of the one who controls it, in a child process bounded in time
// (platform/UserChild.h): root's folders as root, a user's as that user,
// with that user's configuration and cache (which also brings the user's
// own cache up to date after root revised the user's fonts). Who controls a
// folder: the owner of any folder on the way to it, links followed, and of
// the folder itself; a folder that anyone may change is refreshed by no one.
// Before it scans a folder the child looks for a FIFO, a socket or a device
// in it and leaves such a folder alone; one planted after that look only
// costs the child its time.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FontCache {
  public:
    // Why a folder's cache was not brought up to date.
    enum class Problem : uint8_t {
        TimedOut,      // the refresh did not end within its bound and was killed
        SpecialFile,   // the folder holds a FIFO, a socket or a device
        OpenToOthers,  // anyone may change the folder or a folder on its way
        NotWritten,    // the cache could not be written (or the refresh failed)
    };
    // The name of a problem in the command's JSON: "timed-out", ...
    static const char* problemName(Problem problem);

    struct Warning {
        std::string folder;
        Problem problem;
        bool operator==(const Warning& other) const {
            return folder == other.folder && problem == other.problem;
        }
    };
    struct Outcome {
        size_t rescanned = 0;  // folders scanned and written
        std::vector<Warning> warnings;
    };

    // How long one owner's refresh may take by default, in seconds.
    static constexpr double kDefaultBound = 30.0;

    // Rebuilds the cache of each folder that holds one of `fonts` (revised
    // fonts): the folder as the path names it and, for a font reached
    // through a link, the folder the link leads to. Only folders the
    // owner's configuration lists, or that lie below one it lists, are
    // scanned: they are the folders fontconfig scans anyway, and no other
    // folder gets a cache. The cache goes where fontconfig writes it for
    // that user: the system cache for root, the user's own otherwise. Each
    // owner's refresh gets `boundSeconds`.
    static Outcome refresh(const std::vector<std::string>& fonts,
                           double boundSeconds = kDefaultBound);
    // The same for the user who ran the privileged helper, after a run that
    // began at `runStart` (now()): a folder whose current cache was written
    // since then (by the helper) is left as it is, so only the folders the
    // helper's refresh did not reach are scanned again.
    static Outcome refreshAfterHelper(const std::vector<std::string>& fonts,
                                      const struct timespec& runStart,
                                      double boundSeconds = kDefaultBound);
    // The moment to give refreshAfterHelper.
    static struct timespec now();

    // The folders of the first `count` fonts that a refresh rescans, given the
    // configuration's font folders; in the order first met, each once.
    static std::vector<std::string> foldersToRescan(const std::vector<std::string>& fonts,
                                                    size_t count,
                                                    const std::vector<std::string>& fontFolders);
    // Who controls the folder `path`: root (0) or the one user who owns a
    // folder on the way to it or the folder itself. Nothing when two users
    // do, when anyone may change one of those folders, or when the way
    // cannot be looked at.
    static std::optional<uid_t> controllerOf(const std::string& path);

    // The option that makes tokiwaza-revise a refresh child, and that
    // child's work: the refresh of one owner, its answer on descriptor 3.
    // The refresh executes it afresh rather than running the work in a
    // forked copy of a program whose other threads may hold locks.
    static constexpr const char* kChildOption = "--font-cache-child";
    static int childMain(int argc, char** argv);

  private:
    static Outcome rescan(const std::vector<std::string>& fonts, const struct timespec* keepSince,
                          double boundSeconds);
};
