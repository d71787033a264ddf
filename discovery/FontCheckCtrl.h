// The discovery controller: the one object of a run that catalogues the
// sabun files of the host folder, searches the local volumes for installed
// copies of the target fonts, and holds the list of fonts found to revise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Failure.h"
#include "discovery/FolderReadAhead.h"
#include "engine/OpenTypeTypes.h"
#include "engine/SearchFolderRule.h"
#include "platform/Platform.h"

class FontCheckCtrl final {
  public:
    // The single controller. The first call creates it and builds the
    // catalogue; two threads asking first at once get the same controller,
    // built once. Later calls return it and build nothing.
    static FontCheckCtrl* getFontCheckCtrl();
    // Releases the single controller, if there is one. Only when no worker
    // uses it any more.
    static void releaseFontCheckCtrl();

    FontCheckCtrl();
    ~FontCheckCtrl();
    FontCheckCtrl(const FontCheckCtrl&) = delete;
    FontCheckCtrl& operator=(const FontCheckCtrl&) = delete;

    // --- Host folder catalogue ----------------------------------------------
    // Several sabun files of the host folder that name one installed font
    // (the same name once their extension is replaced by "otf"): the one
    // named exactly as the font with the extension "dat" is taken and the
    // others are set aside; without one, none is taken and the font has no
    // entry, so that it is neither found nor revised. Which file is taken
    // never depends on the order the host folder lists its files in.
    struct CompetingSabunFiles {
        std::string fontfile;
        std::vector<std::string> fullpaths;  // all of them, sorted by name
        std::optional<std::string> taken;    // the one with an entry, if any
    };

    // Builds the catalogue from the host folder beside the application.
    void checkUpdateFontFile();
    // Whether the catalogue looks at a file of the host folder by this name
    // at all: it holds "K-FNT".
    static bool isCataloguedName(std::string_view name);
    // The entry the catalogue makes of the sabun file at `fullPath` whose
    // header holds the 32-byte font name field `nameField` and `version`:
    // the font file it revises is its name with "otf" in place of its
    // extension; a font name that is not UTF-8 leaves the entry without name
    // and version, so that no installed font is ever accepted against it.
    static UpdateSourceEntry sourceEntry(const std::string& fullPath, std::string_view nameField,
                                         uint32_t version);
    // The entry whose "fontfile" equals `name` exactly; `fullpath` is not
    // consulted.
    const UpdateSourceEntry* IsUpdateFont(const std::string& name,
                                          const std::string& fullpath) const;
    // The entry for the installed font at `path`, by its last component in
    // the form the search looks names up in (NFKC).
    const UpdateSourceEntry* getUpdateFontPath(const std::string& path) const;
    // The entry for a font file name as a folder lists it: its NFKC form
    // names the entry, so that the search and the update job agree.
    const UpdateSourceEntry* entryForListedName(std::string_view name) const;
    // The fonts named by more than one sabun file, in the order of their
    // "fontfile"; empty when every font has one.
    const std::vector<CompetingSabunFiles>& competingSabunFiles() const {
        return m_competingSabunFiles;
    }
    // The found list: full paths of the installed fonts to revise.
    const std::vector<std::string>& getUpdateFontArray() const { return m_OpenTypeFontArray; }
    const std::vector<UpdateSourceEntry>& updateSourceEntries() const {
        return m_UpdateSrcFontArray;
    }

    // A copy of a target font that the search met: a file under the font
    // file name of a catalogue entry, whatever the identity check made of
    // it. The found list holds the paths of the copies to revise; the
    // others are told here only, for the programs that say what a machine
    // holds.
    struct MetCopy {
        enum class State {
            kToRevise,  // accepted: in the found list
            kCurrent,   // the same font at a newer revision than the sabun file revises
            kRefused,   // set aside: `failure` says why
        };
        std::string path;
        State state = State::kToRevise;
        // head.fontRevision, whenever the copy's head table could be read.
        std::optional<uint32_t> revision;
        // kRefused: the result the update job would give the copy, the step
        // and the cause, and the path.
        Failure failure;
    };
    // Every copy the search met, in the order it met them, each file once.
    const std::vector<MetCopy>& metCopies() const { return m_metCopies; }

    // --- Volume and folder search -------------------------------------------
    // Chooses the volumes and walks each one; stops when the callback asks.
    void searchOpenTypeFont(SearchProgressCallback callback, void* userData);
    // Searches one folder depth-first. True when it was searched to its end,
    // false when the callback asked to stop.
    bool searchDirectorySub(const std::string& path, bool rootFlag, SearchProgressCallback callback,
                            void* userData);
    // Appends the volumes to search to m_VolumeArray.
    void checkVolume();

    const std::vector<std::string>& volumeArray() const { return m_VolumeArray; }

    // How the walks are read ahead (FolderReadAhead); no threads: not at
    // all. Whatever the options, the walk finds and reports the same.
    void setReadAhead(const FolderReadAhead::Options& options) { m_readAhead = options; }
    int32_t folderCount() const { return m_folderCnt; }

  private:
    // Keeps one entry per "fontfile" (the rule above) and notes the fonts
    // that more than one sabun file names.
    void takeOneSourcePerFont(std::vector<UpdateSourceEntry> entries);

    // One open folder of the descent.
    struct WalkFolder {
        Platform::FolderHandle handle = Platform::kNoFolder;
        size_t entry = 0;                    // the listed entry being handled
        SearchFolderRule::PathLength length;  // of the folder's full path
    };

    // Searches the open, listed folder at `depth` of the descent.
    bool searchOpenFolder(size_t depth, SearchProgressCallback callback, void* userData);
    // The folder steps for the listed folder `entry` of the folder at `depth`:
    // false when the callback asked to stop.
    bool enterFolder(size_t depth, size_t entry, SearchProgressCallback callback,
                     void* userData);
    // The file steps for the listed name `entry` of the folder at `depth`;
    // `followLink`: the entry is a symbolic link, examined as what it leads to.
    void examineFile(size_t depth, size_t entry, bool followLink);
    // The full path of the listed name `entry` of the folder at `depth`.
    std::string fullPathOf(size_t depth, size_t entry) const;
    DirectoryListing& listingAt(size_t depth);

    std::vector<std::string> m_VolumeArray;
    int32_t m_folderCnt = 0;
    std::vector<UpdateSourceEntry> m_UpdateSrcFontArray;
    std::vector<std::string> m_OpenTypeFontArray;
    std::vector<CompetingSabunFiles> m_competingSabunFiles;

    // The files of the found list (device, inode): each is listed once, at
    // the first place the search accepts it.
    std::set<std::pair<uint64_t, uint64_t>> m_foundFiles;
    std::vector<MetCopy> m_metCopies;
    // The files of m_metCopies that are not in the found list.
    std::set<std::pair<uint64_t, uint64_t>> m_setAsideFiles;
    // A copy set aside, once per file.
    void setAside(const std::string& path, const std::pair<uint64_t, uint64_t>& file,
                  MetCopy::State state, std::optional<uint32_t> revision, UpdateStep step,
                  const Cause& cause);

    // The walk: the path it started from, and per level of the descent the
    // open folder and its listing, reused from folder to folder.
    std::string m_walkTop;
    // Which folders the walk from that path enters.
    std::optional<SearchFolderRule::Walk> m_walkRule;
    std::vector<WalkFolder> m_walk;
    std::vector<std::unique_ptr<DirectoryListing>> m_listings;
    // The device of the volume being walked: folders on another one are
    // left out.
    uint64_t m_volumeDevice = 0;
    FolderReadAhead::Options m_readAhead;
    // The read-ahead of the walk under way, if any.
    FolderReadAhead* m_pReadAhead = nullptr;
};

// The single controller; empty until first requested and after release.
extern std::atomic<FontCheckCtrl*> gFontCheckCtrlInstance;
