// Which volumes the folder search walks and which of their folders it
// enters. The search applies the rule one step at a time as it descends;
// the update job asks it of a whole path, so that a font reached through a
// symbolic link is revised as root only where the search itself could have
// found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

class SearchFolderRule {
  public:
    // A folder whose full path is longer than this (in UTF-16 code units, or
    // in bytes when the path is not UTF-8) is not entered; one of exactly
    // this length is.
    static constexpr size_t kMaxFolderPathLength = 300;

    // The volumes the search walks, in the platform's order: the mounted
    // local volumes that are neither removable nor can be unmounted. The
    // answers of the volume query decide, not whether the query succeeded.
    static std::vector<std::string> searchedVolumes();

    // Whether the walk of the volume at `volumePath` enters the folder at
    // `folderPath`, judged by the paths alone: the folder is the volume's
    // own top (always listed) or lies below it, and no folder on the way
    // holds a filtered word or has too long a path. Both paths are absolute,
    // without "." or ".." components, empty components or a trailing '/';
    // anything else is never entered.
    static bool entersFolder(std::string_view volumePath, std::string_view folderPath);

    // Whether the search enters the folder at `folderPath` (absolute, in the
    // form entersFolder takes) on this machine: one of the searched volumes
    // holds it by its path, and going down from that volume's top folder,
    // one component at a time without following a link, every folder on the
    // way is on the volume's own file system. `reached` is then the folder
    // the descent arrived at (its device and inode), for the caller to
    // compare with the folder it opened itself.
    static bool searchEnters(const std::string& folderPath, EntryStatus& reached);

    // --- The steps of the walk ----------------------------------------------

    // Whether the walk's starting path holds a filtered word, which keeps it
    // out of every folder below (the files at the top are still examined).
    // `rootFlag`: the walk is of the startup volume "/".
    static bool prunesEverythingBelow(std::string_view topPath, bool rootFlag);
    // Whether the walk leaves out the folder named `name` inside a folder it
    // entered. No filtered word but "/Volumes" holds a '/', so the new
    // component alone decides.
    static bool prunesFolderName(std::string_view name, bool rootFlag);
    // The UTF-16 code units of UTF-8 text. `bUtf8` turns false (for good)
    // when the text is not UTF-8; the count is then of no use and the walk
    // counts bytes instead.
    static size_t utf16Length(std::string_view text, bool& bUtf8);
    // Whether a folder path of `bytes` bytes and `units` UTF-16 code units is
    // too long to enter.
    static bool tooLong(size_t bytes, size_t units, bool bUtf8) {
        return (bUtf8 ? units : bytes) > kMaxFolderPathLength;
    }
};
