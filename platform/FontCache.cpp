#include "platform/FontCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "platform/UserChild.h"

namespace {

// The program a refresh child executes, and the word that tells it so.
constexpr const char* kChildProgram = "tokiwaza-revise";
constexpr const char* kNone = "-";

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


std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The most links one way may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;

// Follows `path` the way a lookup does, one name at a time, links and ".."
// included, and adds to `folders` each real folder a name is looked up in
// and the real folder the path leads to, which goes to `real`. False when a
// part of the way cannot be looked at or the path does not lead to a
// folder.
bool folderWay(const std::string& path, std::set<std::string>& folders, int& links,
               std::string& real) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    real.assign(1, '/');
    size_t start = 1;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        folders.insert(real);
        if (name == "..") {
            real = folderOf(real);
            if (real.empty()) {
                real.assign(1, '/');
            }
            continue;
        }
        const std::string next = joined(real, name);
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMaxLinks) {
                return false;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
                return false;
            }
            target.resize(static_cast<size_t>(length));
            std::string through;
            if (!folderWay(target[0] == '/' ? target : joined(real, target), folders, links,
                           through)) {
                return false;
            }
            real = through;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            return false;
        }
        real = next;
    }
    folders.insert(real);
    return true;
}

// Records the child writes back: a kind, the folder's length, the folder.
enum Record : uint8_t {
    kBegan = 'B',       // about to scan the folder
    kDone = 'D',        // scanned, and its cache is current
    kSpecial = 'S',     // left alone: it holds a FIFO, a socket or a device
    kOpen = 'O',        // left alone: anyone may change it
    kNotWritten = 'N',  // scanned, but no current cache is on disk
};

void writeRecord(int fd, Record kind, const std::string& folder) {
    std::string record(1, static_cast<char>(kind));
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(folder.size(), UINT32_MAX));
    for (int shift = 24; shift >= 0; shift -= 8) {
        record.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    record.append(folder, 0, length);
    size_t at = 0;
    while (at < record.size()) {
        const ssize_t wrote = ::write(fd, record.data() + at, record.size() - at);
        if (wrote <= 0) {
            return;  // the parent stopped listening
        }
        at += static_cast<size_t>(wrote);
    }
}

struct ChildRecord {
    Record kind;
    std::string folder;
};

std::vector<ChildRecord> readRecords(const std::vector<uint8_t>& bytes) {
    std::vector<ChildRecord> records;
    size_t at = 0;
    while (at <= bytes.size() && bytes.size() - at >= 5) {
        const uint32_t length = (uint32_t{bytes[at + 1]} << 24) | (uint32_t{bytes[at + 2]} << 16) |
                                (uint32_t{bytes[at + 3]} << 8) | uint32_t{bytes[at + 4]};
        if (length > bytes.size() - at - 5) {
            break;  // cut off by the kill
        }
        records.push_back(ChildRecord{static_cast<Record>(bytes[at]),
                                      std::string(bytes.begin() + static_cast<ptrdiff_t>(at + 5),
                                                  bytes.begin() + static_cast<ptrdiff_t>(at + 5 + length))});
        at += 5 + length;
    }
    return records;
}

// Whether the folder holds, under a name fontconfig would open, something
// an open could wait on or that is no file at all: a FIFO, a socket or a
// device, or a link to one. Looked at without opening any of them; a
// folder that cannot be listed counts as holding one.
bool holdsSpecialFile(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return true;
    }
    bool bSpecial = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') {
            continue;  // fontconfig passes over hidden names
        }
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, 0) != 0) {
            continue;  // a dangling link: nothing to open
        }
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            bSpecial = true;
            break;
        }
    }
    ::closedir(listing);
    return bSpecial;
}

// The child's work: the configuration of the user it runs as, and the
// folders of `fonts` that configuration reaches; with `onlyFor`, only those
// that user controls.
int refreshInChild(int answer, const std::vector<std::string>& fonts,
                   const struct timespec* keepSince, std::optional<uid_t> onlyFor) {
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfig(),
                                                                 &FcConfigDestroy);
    if (!config) {
        return 1;
    }
    // Under another root the listed folders are not the paths we hold.
    if (FcConfigGetSysRoot(config.get()) != nullptr) {
        return 0;
    }
    std::vector<std::string> fontFolders;
    if (FcStrList* list = FcConfigGetFontDirs(config.get())) {
        while (FcChar8* folder = FcStrListNext(list)) {
            fontFolders.emplace_back(reinterpret_cast<const char*>(folder));
        }
        FcStrListDone(list);
    }
    for (const std::string& folder : FontCache::foldersToRescan(fonts, fonts.size(), fontFolders)) {
        if (onlyFor) {
            const std::optional<uid_t> controller = FontCache::controllerOf(folder);
            if (!controller) {
                if (*onlyFor == 0) {
                    writeRecord(answer, kOpen, folder);  // told once, by root's refresh
                }
                continue;
            }
            if (*controller != *onlyFor) {
                continue;  // that user's own refresh takes it
            }
        }
        const FcChar8* name = reinterpret_cast<const FcChar8*>(folder.c_str());
        if (keepSince != nullptr && hasCacheWrittenSince(name, config.get(), *keepSince)) {
            continue;
        }
        if (holdsSpecialFile(folder)) {
            writeRecord(answer, kSpecial, folder);
            continue;
        }
        writeRecord(answer, kBegan, folder);
        // A forced read scans the folder's fonts and writes the cache. (A
        // rescan that keeps the cached fonts and only renews the folder list
        // would mark the cache current with the old revision in it.)
        if (FcCache* cache = FcDirCacheRead(name, FcTrue, config.get())) {
            FcDirCacheUnload(cache);
        }
        // The read hands back its scan even when the cache could not be
        // written; only a cache on disk that fits the folder counts.
        if (FcCache* written = FcDirCacheLoad(name, config.get(), nullptr)) {
            FcDirCacheUnload(written);
            writeRecord(answer, kDone, folder);
        } else {
            writeRecord(answer, kNotWritten, folder);
        }
    }
    return 0;
}

// The program a refresh child executes: tokiwaza-revise beside the running
// program, opened once; -1 when there is none to trust (it must be a
// regular file of root's or of this process's user that no one else may
// change, in a folder no one else may change). A child that executes it
// starts afresh and shares nothing with this process, whose other threads
// may hold a lock (an allocator's, fontconfig's) at the moment of the fork.
int openChildProgram() {
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
        return -1;
    }
    self.resize(static_cast<size_t>(length));
    const std::string folder = folderOf(self);
    if (folder.empty()) {
        return -1;
    }
    const uid_t self_uid = ::geteuid();
    auto trusted = [self_uid](const struct stat& status) {
        return (status.st_uid == 0 || status.st_uid == self_uid) && (status.st_mode & 022) == 0;
    };
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return -1;
    }
    struct stat status {};
    int program = -1;
    if (::fstat(folderFd, &status) == 0 && trusted(status)) {
        program = ::openat(folderFd, kChildProgram,
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    }
    ::close(folderFd);
    if (program >= 0 && (::fstat(program, &status) != 0 || !S_ISREG(status.st_mode) ||
                         !trusted(status) || (status.st_mode & 0111) == 0)) {
        ::close(program);
        program = -1;
    }
    return program;
}

void addWarning(FontCache::Outcome& outcome, const std::string& folder, FontCache::Problem problem) {
    const FontCache::Warning warning{folder, problem};
    if (std::find(outcome.warnings.begin(), outcome.warnings.end(), warning) ==
        outcome.warnings.end()) {
        outcome.warnings.push_back(warning);
    }
}

}  // namespace

const char* FontCache::problemName(Problem problem) {
    switch (problem) {
        case Problem::TimedOut: return "timed-out";
        case Problem::SpecialFile: return "special-file";
        case Problem::OpenToOthers: return "open-to-others";
        case Problem::NotWritten: return "not-written";
    }
    return "not-written";
}

std::optional<uid_t> FontCache::controllerOf(const std::string& path) {
    std::set<std::string> folders;
    int links = 0;
    std::string real;
    if (!folderWay(path, folders, links, real)) {
        return std::nullopt;
    }
    std::optional<uid_t> user;
    for (const std::string& folder : folders) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return std::nullopt;  // changed under the look
        }
        // Anyone may put a name in a folder that others may write; with the
        // sticky bit only in place of no name of another's, so a folder on
        // the way (though not the folder itself) may have it.
        if ((status.st_mode & S_IWOTH) != 0 &&
            ((status.st_mode & S_ISVTX) == 0 || folder == real)) {
            return std::nullopt;
        }
        if (status.st_uid == 0) {
            continue;
        }
        if (user && *user != status.st_uid) {
            return std::nullopt;
        }
        user = status.st_uid;
    }
    return user ? *user : 0;
}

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

FontCache::Outcome FontCache::refresh(const std::vector<std::string>& fonts, double boundSeconds) {
    return rescan(fonts, nullptr, boundSeconds);
}

FontCache::Outcome FontCache::refreshAfterHelper(const std::vector<std::string>& fonts,
                                                 const struct timespec& runStart,
                                                 double boundSeconds) {
    return rescan(fonts, &runStart, boundSeconds);
}

struct timespec FontCache::now() {
    struct timespec time {};
    // The clock the file system stamps files with, so that a cache written
    // after this moment is never stamped before it.
    clock_gettime(CLOCK_REALTIME_COARSE, &time);
    return time;
}

FontCache::Outcome FontCache::rescan(const std::vector<std::string>& fonts,
                                     const struct timespec* keepSince, double boundSeconds) {
    Outcome outcome;
    if (fonts.empty()) {
        return outcome;
    }
    // Root refreshes each folder as the one who controls it; any other user
    // refreshes with its own rights, which reach no further than its own.
    // The folders of each refresh, as far as this process can tell them,
    // name the folder at hand when one does not end.
    std::map<uid_t, std::vector<std::string>> owners;
    const bool bRoot = ::geteuid() == 0;
    for (const std::string& font : fonts) {
        if (!isPlainAbsolute(font)) {
            continue;
        }
        for (const std::string& path : {font, resolved(font)}) {
            const std::string folder = path.empty() ? std::string() : folderOf(path);
            if (folder.empty()) {
                continue;
            }
            const std::optional<uid_t> controller = bRoot ? controllerOf(folder) : ::geteuid();
            std::vector<std::string>& folders = owners[controller ? *controller : 0];
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
    }

    const int program = openChildProgram();
    for (const auto& [uid, folders] : owners) {
        std::optional<UserChild::Account> account;
        if (bRoot && uid != 0) {
            account = UserChild::account(uid);
            if (!account) {
                // A user without an entry: the user's id alone, and no group.
                account = UserChild::Account{uid, 65534, {65534}, std::string(), "/"};
            }
        }
        const std::optional<uid_t> onlyFor = bRoot ? std::optional<uid_t>(uid) : std::nullopt;
        const UserChild::Account* who = account ? &*account : nullptr;
        UserChild::Result result;
        if (program >= 0) {
            std::vector<std::string> args = {kChildProgram, kChildOption,
                                             onlyFor ? std::to_string(*onlyFor) : kNone};
            args.push_back(keepSince != nullptr ? std::to_string(keepSince->tv_sec) : kNone);
            args.push_back(keepSince != nullptr ? std::to_string(keepSince->tv_nsec) : kNone);
            args.insert(args.end(), fonts.begin(), fonts.end());
            result = UserChild::runProgram(who, boundSeconds, program, args);
        } else {
            result = UserChild::run(who, boundSeconds, [&](int answer) {
                return refreshInChild(answer, fonts, keepSince, onlyFor);
            });
        }
        std::optional<std::string> atHand;
        for (const ChildRecord& record : readRecords(result.output)) {
            switch (record.kind) {
                case kBegan:
                    atHand = record.folder;
                    break;
                case kDone:
                    ++outcome.rescanned;
                    atHand.reset();
                    break;
                case kNotWritten:
                    ++outcome.rescanned;
                    addWarning(outcome, record.folder, Problem::NotWritten);
                    atHand.reset();
                    break;
                case kSpecial:
                    addWarning(outcome, record.folder, Problem::SpecialFile);
                    break;
                case kOpen:
                    addWarning(outcome, record.folder, Problem::OpenToOthers);
                    break;
            }
        }
        if (result.end == UserChild::End::Exited && result.status == 0) {
            continue;
        }
        // The refresh did not end well: the folder it was on, or, before it
        // reached one (its configuration, say), every folder it had.
        const Problem problem =
            result.end == UserChild::End::TimedOut ? Problem::TimedOut : Problem::NotWritten;
        if (atHand) {
            addWarning(outcome, *atHand, problem);
        } else if (result.end != UserChild::End::Exited || result.output.empty()) {
            for (const std::string& folder : folders) {
                addWarning(outcome, folder, problem);
            }
        }
    }
    if (program >= 0) {
        ::close(program);
    }
    return outcome;
}

int FontCache::childMain(int argc, char** argv) {
    // tokiwaza-revise --font-cache-child ONLY-FOR KEEP-SECONDS KEEP-NANOSECONDS FONT...
    if (argc < 5) {
        return 2;
    }
    auto number = [](const char* text, long long& value) {
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(text, &end, 10);
        return errno == 0 && end != text && *end == '\0';
    };
    std::optional<uid_t> onlyFor;
    long long value = 0;
    if (std::string_view(argv[2]) != kNone) {
        if (!number(argv[2], value) || value < 0 || value > UINT32_MAX) {
            return 2;
        }
        onlyFor = static_cast<uid_t>(value);
    }
    struct timespec since {};
    const bool bKeep = std::string_view(argv[3]) != kNone;
    if (bKeep) {
        long long nanoseconds = 0;
        if (!number(argv[3], value) || !number(argv[4], nanoseconds) || nanoseconds < 0 ||
            nanoseconds >= 1000000000) {
            return 2;
        }
        since.tv_sec = static_cast<time_t>(value);
        since.tv_nsec = static_cast<long>(nanoseconds);
    }
    const std::vector<std::string> fonts(argv + 5, argv + argc);
    return refreshInChild(3, fonts, bKeep ? &since : nullptr, onlyFor);
}
