#include "platform/FontCache.h"

#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// An absolute path without empty, "." or ".." components: the only form
// compared by its text.
bool isPlainAbsolute(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view part(path.data() + start, end - start);
        if ((part.empty() && end != path.size()) || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether `folder` is `top` or lies below it (both plain absolute paths).
bool isWithin(const std::string& folder, const std::string& top) {
    if (top == "/") {
        return true;
    }
    return folder.compare(0, top.size(), top) == 0 &&
           (folder.size() == top.size() || folder[top.size()] == '/');
}

std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

// The name under which fontconfig knows `folder`: the folder itself when it
// lies below a listed font folder as written, else the listed folder joined
// with the rest of the folder's real path when the real paths nest (a listed
// folder that is itself a link). Empty when the configuration does not reach
// the folder.
std::string nameInConfiguration(const std::string& folder, const std::vector<std::string>& tops) {
    for (const std::string& top : tops) {
        if (isWithin(folder, top)) {
            return folder;
        }
    }
    const std::string realFolder = resolved(folder);
    if (realFolder.empty()) {
        return std::string();
    }
    for (const std::string& top : tops) {
        const std::string realTop = resolved(top);
        if (realTop.empty() || !isWithin(realFolder, realTop)) {
            continue;
        }
        const std::string rest = realTop == "/" ? realFolder : realFolder.substr(realTop.size());
        return withoutTrailingSlash(top + rest);
    }
    return std::string();
}

// Whether the folder has a current cache that was written at or after
// `since`: one the helper of this run wrote after replacing the fonts.
bool hasCacheWrittenSince(const FcChar8* folder, FcConfig* config, const struct timespec& since) {
    FcChar8* file = nullptr;
    FcCache* cache = FcDirCacheLoad(folder, config, &file);
    if (cache == nullptr) {
        return false;
    }
    FcDirCacheUnload(cache);
    struct stat status {};
    const bool bStated = file != nullptr && stat(reinterpret_cast<const char*>(file), &status) == 0;
    FcStrFree(file);
    if (!bStated) {
        return false;
    }
    return status.st_mtim.tv_sec > since.tv_sec ||
           (status.st_mtim.tv_sec == since.tv_sec && status.st_mtim.tv_nsec >= since.tv_nsec);
}

}  // namespace

std::vector<std::string> FontCache::foldersToRescan(const std::vector<std::string>& fonts,
                                                    size_t count,
                                                    const std::vector<std::string>& fontFolders) {
    std::vector<std::string> tops;
    for (const std::string& folder : fontFolders) {
        std::string top = withoutTrailingSlash(folder);
        if (isPlainAbsolute(top)) {
            tops.push_back(std::move(top));
        }
    }
    std::vector<std::string> folders;
    const auto add = [&](const std::string& font) {
        if (!isPlainAbsolute(font)) {
            return;
        }
        const std::string name = nameInConfiguration(folderOf(font), tops);
        if (!name.empty() && std::find(folders.begin(), folders.end(), name) == folders.end()) {
            folders.push_back(name);
        }
    };
    const size_t end = std::min(count, fonts.size());
    for (size_t i = 0; i < end; ++i) {
        add(fonts[i]);
        // A linked font was replaced where the link leads.
        const std::string target = resolved(fonts[i]);
        if (!target.empty() && target != fonts[i]) {
            add(target);
        }
    }
    return folders;
}

bool FontCache::refresh(const std::vector<std::string>& fonts, size_t count, size_t* rescanned) {
    return rescan(fonts, count, nullptr, rescanned);
}

bool FontCache::refreshAfterHelper(const std::vector<std::string>& fonts, size_t count,
                                   const struct timespec& runStart, size_t* rescanned) {
    return rescan(fonts, count, &runStart, rescanned);
}

struct timespec FontCache::now() {
    struct timespec time {};
    // The clock the file system stamps files with, so that a cache written
    // after this moment is never stamped before it.
    clock_gettime(CLOCK_REALTIME_COARSE, &time);
    return time;
}

bool FontCache::rescan(const std::vector<std::string>& fonts, size_t count,
                       const struct timespec* keepSince, size_t* rescanned) {
    if (rescanned != nullptr) {
        *rescanned = 0;
    }
    if (count == 0 || fonts.empty()) {
        return true;
    }
    // A configuration of our own, read afresh: the user's files as they are
    // now, and nothing shared with a caller that uses fontconfig itself.
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfig(),
                                                                 &FcConfigDestroy);
    if (!config) {
        return false;
    }
    // Under another root the listed folders are not the paths we hold.
    if (FcConfigGetSysRoot(config.get()) != nullptr) {
        return true;
    }
    std::vector<std::string> fontFolders;
    if (FcStrList* list = FcConfigGetFontDirs(config.get())) {
        while (FcChar8* folder = FcStrListNext(list)) {
            fontFolders.emplace_back(reinterpret_cast<const char*>(folder));
        }
        FcStrListDone(list);
    }

    bool bCurrent = true;
    for (const std::string& folder : foldersToRescan(fonts, count, fontFolders)) {
        const FcChar8* name = reinterpret_cast<const FcChar8*>(folder.c_str());
        if (keepSince != nullptr && hasCacheWrittenSince(name, config.get(), *keepSince)) {
            continue;
        }
        // A forced read scans the folder's fonts and writes the cache. (A
        // rescan that keeps the cached fonts and only renews the folder list
        // would mark the cache current with the old revision in it.)
        if (FcCache* cache = FcDirCacheRead(name, FcTrue, config.get())) {
            FcDirCacheUnload(cache);
        }
        if (rescanned != nullptr) {
            ++*rescanned;
        }
        // The read hands back its scan even when the cache could not be
        // written; only a cache on disk that fits the folder counts.
        if (FcCache* written = FcDirCacheLoad(name, config.get(), nullptr)) {
            FcDirCacheUnload(written);
        } else {
            bCurrent = false;
        }
    }
    return bCurrent;
}
