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
    static std::vector<std::string> searchedVolumes(Platform& platform);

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
    static bool searchEnters(Platform& platform, const std::string& folderPath,
                             EntryStatus& reached);

    // --- The steps of the walk -------------------------------------------
    // The walk and its read-ahead go down through the same folders: both take
    // these steps, and nothing else decides which folder they enter.

    // How long a folder's full path is, counted on from the walk's top as the
    // walk goes down.
    struct PathLength {
        size_t bytes = 0;
        size_t units = 0;   // UTF-16 code units, while bUtf8
        bool bUtf8 = true;  // false for good once the path is not UTF-8: bytes count then
    };

    // The walk from one top folder.
    class Walk {
      public:
        // `rootFlag`: the walk is of the startup volume "/".
        Walk(std::string_view topPath, bool rootFlag);

        // Whether the top's own path holds a filtered word, which keeps the
        // walk out of every folder below (the files at the top are still
        // examined).
        bool prunesEverythingBelow() const { return m_bTopPruned; }
        // The length of the top's own path.
        const PathLength& topLength() const { return m_top; }
        // Whether the walk enters the folder `name`, listed in a folder it
        // entered whose path has the length `parent` (`parentIsTop`: that
        // folder is the top). The folders above passed the filters, so the
        // new component alone decides, beside the top's path and the length.
        // `child` is then the length of the folder's path.
        bool entersSubfolder(const PathLength& parent, bool parentIsTop, std::string_view name,
                             PathLength& child) const;

      private:
        bool m_bRoot;
        bool m_bTopPruned;
        bool m_bTopEndsInSeparator;
        PathLength m_top;
    };

    // Whether the walk examines a file (or a link to one) by this name: it
    // holds "K-FNT" and ".otf". Every other file is passed over unopened.
    static bool isCandidateName(std::string_view name);

    // The UTF-16 code units of UTF-8 text. `bUtf8` turns false (for good)
    // when the text is not UTF-8; the count is then of no use and the walk
    // counts bytes instead.
    static size_t utf16Length(std::string_view text, bool& bUtf8);
};
