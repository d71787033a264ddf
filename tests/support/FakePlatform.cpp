/*
 * Wraps the real Linux platform so that tests can inject failures, pretend devices, volumes, times
 * and random values, and look afterwards at what was called. A typical override counts the call,
 * runs the test's hook, checks the injected failures and then hands over to LinuxPlatform. Calls
 * made through a descriptor carry no path, so successful opens record one per descriptor, and
 * later calls on that descriptor are matched by it until it is closed. Settings, logs and
 * descriptor maps share one non-recursive mutex, which must be free whenever the hook or another
 * locking method runs.
 */
#include "tests/support/FakePlatform.h"

#include <algorithm>
#include <cerrno>

#include "base/PathTool.h"

namespace {

// Set while the hook runs on this thread: the platform calls it makes do not
// run it again.
thread_local bool tInHook = false;

// The system call the Linux platform would name for a failure of `op`.
const char* callOf(PlatformOp op) {
    switch (op) {
        case PlatformOp::ReadFile:
        case PlatformOp::ReadOpenFile:
        case PlatformOp::ReadFileAt:
            return "pread";
        case PlatformOp::WriteNewFile:
            return "write";
        case PlatformOp::FileExists:
        case PlatformOp::FileAttributes:
        case PlatformOp::VolumeInfo:
            return "stat";
        case PlatformOp::LinkExists:
        case PlatformOp::IsSymbolicLink:
            return "lstat";
        case PlatformOp::RemoveFile:
            return "unlink";
        case PlatformOp::IsDeletableFile:
        case PlatformOp::IsDeletableFileIn:
            return "faccessat";
        case PlatformOp::ListDirectory:
            return "getdents64";
        case PlatformOp::OpenFileForReading:
        case PlatformOp::OpenSubfolder:
        case PlatformOp::OpenFileIn:
        case PlatformOp::OpenFolder:
        case PlatformOp::ViewFile:
            return "openat";
        case PlatformOp::OpenFileSize:
        case PlatformOp::OpenFileAttributes:
        case PlatformOp::ViewOpenFile:
            return "fstat";
        case PlatformOp::SyncFile:
        case PlatformOp::SyncFolder:
            return "fsync";
        case PlatformOp::SetTypeCreator:
        case PlatformOp::SetFileDates:
        case PlatformOp::CopyExtendedAttributes:
            return "fsetxattr";
        case PlatformOp::SetOwner:
            return "fchown";
        case PlatformOp::SetPermissions:
            return "fchmod";
        case PlatformOp::CloseFile:
        case PlatformOp::CloseFolder:
            return "close";
        case PlatformOp::LocalDate:
            return "mktime";
        case PlatformOp::AllocateBuffer:
        case PlatformOp::AllocateImage:
            return "mmap";
        case PlatformOp::ReadTypeCreator:
        case PlatformOp::ReadFileDates:
            return "getxattr";
        case PlatformOp::EntryStatus:
        case PlatformOp::IsSameFileIn:
            return "fstatat";
        case PlatformOp::OpenFolderWithoutLinks:
            return "openat2";
        case PlatformOp::ReadLinkIn:
            return "readlinkat";
        case PlatformOp::RemoveStagedFilesIn:
        case PlatformOp::RemoveFileIn:
            return "unlinkat";
        case PlatformOp::CopyToNewFileIn:
            return "write";
        case PlatformOp::CopyAccessControlList:
            return "acl_set_fd";
        case PlatformOp::RenameIn:
            return "renameat";
        case PlatformOp::RandomBytes:
            return "getrandom";
        case PlatformOp::ApplicationPath:
            return "readlink";
        case PlatformOp::TemporaryDirectory:
        case PlatformOp::RuntimeFolder:
        case PlatformOp::MountedLocalVolumePaths:
        case PlatformOp::CurrentTime:
        case PlatformOp::NextRandom:
        case PlatformOp::SleepSeconds:
            // These operations report no Status in this class, so there is no call to name and
            // they end at the empty string below.
            break;
    }
    return "";
}

}  // namespace

// Gives tests the same names that injected failures carry. The leading :: is needed: a plain
// callOf(op) would find this member first and call itself without end.
const char* FakePlatform::callOf(PlatformOp op) {
    return ::callOf(op);
}

// Rules add up and stay in force for every matching call until clearFailures(). `pathPart` may sit
// anywhere in the path, and an empty one matches every path, which is the only way to fail
// operations that have no path, such as RandomBytes.
void FakePlatform::fail(PlatformOp op, const std::string& pathPart, int error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.push_back(Failure{op, pathPart, error});
}

// Also drops the rule of corruptReads(). Call counts, logged paths, devices, random values and the
// hook stay as they are.
void FakePlatform::clearFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
    m_corrupt.reset();
}

// Counts attempts, including those that an injected failure stopped, since before() counts ahead
// of the rules. Methods that share an operation share its count: one allocateImage() and one
// reserveImage() give 2 for AllocateImage.
int FakePlatform::calls(PlatformOp op) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

// Holds the folders of listDirectory() and listFolder() in call order, with repeats, and includes
// listings that failed, because the path is logged before anything is tried.
std::vector<std::string> FakePlatform::listedPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listedPaths;
}

// Logged by readFile(), viewFile() and openFileForReading() before they try anything, so failed
// attempts are here too. Files opened relative to a folder with openFileIn() are not logged.
std::vector<std::string> FakePlatform::readPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readPaths;
}

// Where several parts match one path, the device added last wins, so add the general part first:
// "/vol" as 1 and then "/vol/usb" as 2 gives 2 for "/vol/usb/Fonts". The failure rules work the
// other way round, with the first match winning.
void FakePlatform::setDevice(const std::string& pathPart, uint64_t device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.emplace_back(pathPart, device);
}

// Only one such rule exists at a time; a second call replaces the first. `at` may lie beyond the
// end of the file, as corrupt() wraps it to the length.
void FakePlatform::corruptReads(const std::string& pathPart, size_t at) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corrupt = std::make_pair(pathPart, at);
}

void FakePlatform::setRandomValues(const std::vector<int32_t>& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_randomValues = values;
    // Starts the new list from its first value even if the old one was only partly used.
    m_nextRandom = 0;
}

std::vector<double> FakePlatform::sleeps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

// An empty hook switches the calls off again. A call that has already taken its copy in before()
// still runs the old hook.
void FakePlatform::beforeEachCall(CallHook hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

// Must be entered without m_mutex held, as it takes the lock itself. Overrides that need the lock
// for their own data therefore take it after this call or release it before.
void FakePlatform::before(PlatformOp op, const std::string& path) {
    CallHook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls[op];
        // The hook is copied so that it can run after the lock is released. It may then call
        // fail(), setDevice() or the platform itself, each of which locks m_mutex and would
        // otherwise deadlock.
        hook = m_hook;
    }
    // Calls made from within the hook are still counted above, but do not start it again, which
    // would recurse without end. The flag is per thread, so another thread's calls run the hook
    // meanwhile.
    if (hook && !tInHook) {
        tInHook = true;
        // The hook may make system calls of its own; putting errno back keeps them from changing
        // what the code under test sees there.
        const int saved = errno;
        hook(op, path);
        errno = saved;
        tInHook = false;
    }
}

// Returns an ok Status when no rule matches, so callers go on to the real call unless `!injected`
// holds. The rules are read after the hook has run, so a hook can add a failure that already hits
// the call it was told about.
Status FakePlatform::failing(PlatformOp op, const std::string& path) {
    before(op, path);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first matching rule decides. With ("Fonts", EIO) added before ("Fonts/K-R.otf", ENOSPC)
    // for the same operation, the path "/vol/Fonts/K-R.otf" fails with EIO.
    for (const Failure& failure : m_failures) {
        if (failure.op == op && path.find(failure.pathPart) != std::string::npos) {
            // Sets errno as a failing system call would, so code that reads errno and code that
            // reads the Status see the same number.
            errno = failure.error;
            return Status::failed(failure.error, ::callOf(op));
        }
    }
    return {};
}

// Matches rules against the path recorded when the handle was opened. A descriptor without a
// record has an empty path and is hit only by rules with an empty path part.
Status FakePlatform::failingHandle(PlatformOp op, const FileHandle& handle) {
    return failing(op, handlePath(handle.descriptor()));
}

// The path is the one used at opening. renameIn() does not update it, so a file opened under a
// staging name keeps matching rules for that name after it has been renamed.
std::string FakePlatform::handlePath(int descriptor) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_handlePaths.find(descriptor);
    return it != m_handlePaths.end() ? it->second : std::string();
}

std::string FakePlatform::folderPath(const FolderHandle& folder) const {
    return folderPath(folder.descriptor());
}

// Takes a bare descriptor because closeFolder() has nothing else. An unknown descriptor gives an
// empty string instead of a failure.
std::string FakePlatform::folderPath(int descriptor) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_folderPaths.find(descriptor);
    return it != m_folderPaths.end() ? it->second : std::string();
}

std::string FakePlatform::pathIn(const FolderHandle& folder, const std::string& name) const {
    // An absolute name stands for itself, just as the *at() system calls ignore the folder
    // descriptor for a path that starts with a slash.
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return PathTool::appendingPathComponent(folderPath(folder), name);
}

void FakePlatform::corrupt(const std::string& path, std::vector<uint8_t>& buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty buffer is left alone, since there is no byte to change and the remainder by a size
    // of 0 is undefined.
    if (m_corrupt && path.find(m_corrupt->first) != std::string::npos && !buffer.empty()) {
        // Flipping all eight bits guarantees a different byte, whatever was there: 0x4F becomes
        // 0xB0. With `at` 1000 and a file of 300 bytes, the byte at 1000 % 300 = 100 changes.
        // Applied twice, it would restore the original.
        buffer[m_corrupt->second % buffer.size()] ^= 0xFF;
    }
}

// Lets the view methods decide before they touch the file whether they need a private copy of its
// bytes.
bool FakePlatform::corrupting(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_corrupt && path.find(m_corrupt->first) != std::string::npos;
}

// There is no path to match, so only a rule with an empty path part fails this call. The same
// holds for allocateImage(), reserveImage(), randomBytes() and localDate().
Status FakePlatform::allocateBuffer(std::vector<uint8_t>& buffer, size_t size) {
    if (Status injected = failing(PlatformOp::AllocateBuffer, std::string()); !injected) {
        return injected;
    }
    return LinuxPlatform::allocateBuffer(buffer, size);
}

Status FakePlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readPaths.push_back(path);
    }
    if (Status injected = failing(PlatformOp::ReadFile, path); !injected) {
        return injected;
    }
    if (Status read = LinuxPlatform::readFile(path, buffer); !read) {
        return read;
    }
    // Changes only the caller's buffer, after a successful read; the file on disk keeps its bytes.
    corrupt(path, buffer);
    return {};
}

Status FakePlatform::viewFile(const std::string& path, MemoryBlock& block) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readPaths.push_back(path);
    }
    if (Status injected = failing(PlatformOp::ViewFile, path); !injected) {
        return injected;
    }
    // Without a matching rule the caller gets the real view, so ordinary tests exercise the same
    // path as the program.
    if (!corrupting(path)) {
        return LinuxPlatform::viewFile(path, block);
    }
    std::vector<uint8_t> bytes;
    // The base class is named on purpose. The override readFile() would log the path a second
    // time, count a ReadFile and flip the byte itself, and the corrupt() below would then flip it
    // back.
    if (Status read = LinuxPlatform::readFile(path, bytes); !read) {
        return read;
    }
    corrupt(path, bytes);
    // The length is taken before the move: arguments are evaluated in no fixed order, so
    // bytes.size() inside the call could already see an emptied vector.
    const size_t length = bytes.size();
    block = MemoryBlock::fromBytes(std::move(bytes), length);
    return {};
}

// Works like viewFile(), except that the path comes from the record made when the handle was
// opened and nothing is added to the read paths.
Status FakePlatform::viewOpenFile(const FileHandle& handle, MemoryBlock& block) {
    const std::string path = handlePath(handle.descriptor());
    if (Status injected = failing(PlatformOp::ViewOpenFile, path); !injected) {
        return injected;
    }
    if (!corrupting(path)) {
        return LinuxPlatform::viewOpenFile(handle, block);
    }
    std::vector<uint8_t> bytes;
    // Goes straight to the base class, because the override readOpenFile() would already flip the
    // byte and the second flip below would undo it.
    if (Status read = LinuxPlatform::readOpenFile(handle, bytes); !read) {
        return read;
    }
    corrupt(path, bytes);
    const size_t length = bytes.size();
    block = MemoryBlock::fromBytes(std::move(bytes), length);
    return {};
}

Status FakePlatform::allocateImage(MemoryBlock& block, size_t size) {
    if (Status injected = failing(PlatformOp::AllocateImage, std::string()); !injected) {
        return injected;
    }
    return LinuxPlatform::allocateImage(block, size);
}

// Shares AllocateImage with allocateImage(), so a rule for that operation fails both.
Status FakePlatform::reserveImage(MemoryBlock& block, size_t size) {
    if (Status injected = failing(PlatformOp::AllocateImage, std::string()); !injected) {
        return injected;
    }
    return LinuxPlatform::reserveImage(block, size);
}

Status FakePlatform::createNewFileFromRuns(const std::string& path,
                                           const std::vector<ByteRun>& runs, uint32_t permissions,
                                           bool& bNameTaken) {
    // Cleared before the failure check, so that an injected error cannot be mistaken for a name
    // already in use and lead the caller to try another name. A WriteNewFile rule covers this
    // method, writeNewFile() and createNewFile() alike.
    bNameTaken = false;
    if (Status injected = failing(PlatformOp::WriteNewFile, path); !injected) {
        return injected;
    }
    return LinuxPlatform::createNewFileFromRuns(path, runs, permissions, bNameTaken);
}

Status FakePlatform::writeNewFile(const std::string& path, const uint8_t* data, size_t length,
                                  uint32_t permissions) {
    if (Status injected = failing(PlatformOp::WriteNewFile, path); !injected) {
        return injected;
    }
    return LinuxPlatform::writeNewFile(path, data, length, permissions);
}

Status FakePlatform::createNewFile(const std::string& path, const uint8_t* data, size_t length,
                                   uint32_t permissions, bool& bNameTaken) {
    bNameTaken = false;
    if (Status injected = failing(PlatformOp::WriteNewFile, path); !injected) {
        return injected;
    }
    return LinuxPlatform::createNewFile(path, data, length, permissions, bNameTaken);
}

// There is no Status to return, so an injected failure looks like a missing file. The real check
// is then skipped and `isDirectory` keeps whatever the caller had put there.
bool FakePlatform::fileExists(const std::string& path, bool* isDirectory) {
    return failing(PlatformOp::FileExists, path).ok() &&
           LinuxPlatform::fileExists(path, isDirectory);
}

bool FakePlatform::linkExists(const std::string& path) {
    return failing(PlatformOp::LinkExists, path).ok() && LinuxPlatform::linkExists(path);
}

// An injected failure reads as "not a link", which callers cannot tell from the real answer.
bool FakePlatform::isSymbolicLink(const std::string& path) {
    return failing(PlatformOp::IsSymbolicLink, path).ok() && LinuxPlatform::isSymbolicLink(path);
}

Status FakePlatform::removeFile(const std::string& path) {
    if (Status injected = failing(PlatformOp::RemoveFile, path); !injected) {
        return injected;
    }
    return LinuxPlatform::removeFile(path);
}

Status FakePlatform::isDeletableFile(const std::string& path) {
    if (Status injected = failing(PlatformOp::IsDeletableFile, path); !injected) {
        return injected;
    }
    return LinuxPlatform::isDeletableFile(path);
}

Status FakePlatform::fileAttributes(const std::string& path, FileAttributes& attributes) {
    if (Status injected = failing(PlatformOp::FileAttributes, path); !injected) {
        return injected;
    }
    return LinuxPlatform::fileAttributes(path, attributes);
}

Status FakePlatform::listDirectory(const std::string& path, bool followLink,
                                   DirectoryListing& listing) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listedPaths.push_back(path);
    }
    if (Status injected = failing(PlatformOp::ListDirectory, path); !injected) {
        // The caller may reuse one listing for many folders; emptying it keeps the entries of an
        // earlier folder from passing as the result of this failed call.
        listing.clear();
        return injected;
    }
    if (Status listed = LinuxPlatform::listDirectory(path, followLink, listing); !listed) {
        return listed;
    }
    adjustListing(path, listing);
    return {};
}

// Rebuilds a real listing with the test's settings: a pretended device, hidden entry types and a
// sorted order. Takes the lock itself, so callers must have released it.
void FakePlatform::adjustListing(const std::string& path, DirectoryListing& listing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t device = listing.device();
    for (const auto& [pathPart, fakeDevice] : m_devices) {
        if (path.find(pathPart) != std::string::npos) {
            // No break here: later entries overwrite earlier ones, so the last match wins. Without
            // a match the real device stays.
            device = fakeDevice;
        }
    }
    std::vector<std::pair<std::string, EntryType>> entries;
    for (size_t i = 0; i < listing.size(); ++i) {
        // Names are copied into strings of their own because the listing is cleared below, before
        // they are added back. Hiding a type as Unknown makes callers find it out in another way,
        // as on file systems that do not report types.
        entries.emplace_back(std::string(listing.name(i)),
                             m_bHideEntryTypes ? EntryType::Unknown : listing.type(i));
    }
    if (m_bSortListings) {
        // Folder order depends on the file system; sorting by name gives tests the same order on
        // every run.
        std::sort(entries.begin(), entries.end());
    }
    listing.clear();
    // Set after the clearing, so the result does not depend on whether clear() keeps the device.
    listing.setDevice(device);
    for (const auto& [name, type] : entries) {
        listing.add(name, type);
    }
}

// Shared last step of openFolder() and openSubfolder(). Only an opened folder has a descriptor
// worth recording, so other results pass through with `status` untouched. The recorded path is
// what later listings and folder-relative calls are matched by.
Platform::FolderOpen FakePlatform::openedFolder(FolderOpen result, const std::string& path,
                                                const FolderHandle& folder, EntryStatus& status) {
    if (result != FolderOpen::Opened) {
        return result;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folderPaths[folder.descriptor()] = path;
    for (const auto& [pathPart, device] : m_devices) {
        if (path.find(pathPart) != std::string::npos) {
            status.device = device;
        }
    }
    return result;
}

Platform::FolderOpen FakePlatform::openFolder(const std::string& path, FolderHandle& folder,
                                              EntryStatus& status) {
    // Uses before() and not failing(): the result is a FolderOpen, not a Status, so the call is
    // counted and the hook runs, but rules from fail() are not consulted. The same goes for
    // openSubfolder().
    before(PlatformOp::OpenFolder, path);
    const FolderOpen result = LinuxPlatform::openFolder(path, folder, status);
    return openedFolder(result, path, folder, status);
}

Platform::FolderOpen FakePlatform::openSubfolder(const FolderHandle& parent, const char* name,
                                                 FolderHandle& folder, EntryStatus& status) {
    std::string path = folderPath(parent);
    // Adds a slash only where one is missing: "/" and "vol" give "/vol", "/vol" and "Fonts" give
    // "/vol/Fonts". With no recorded parent path the bare name remains, since a leading slash
    // would make it look absolute.
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    before(PlatformOp::OpenSubfolder, path);
    const FolderOpen result = LinuxPlatform::openSubfolder(parent, name, folder, status);
    return openedFolder(result, path, folder, status);
}

// Counts and fails as ListDirectory, like listDirectory(), so a test can set one rule without
// knowing which way the program lists a folder.
Status FakePlatform::listFolder(const FolderHandle& folder, DirectoryListing& listing) {
    const std::string path = folderPath(folder);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listedPaths.push_back(path);
    }
    if (Status injected = failing(PlatformOp::ListDirectory, path); !injected) {
        listing.clear();
        return injected;
    }
    if (Status listed = LinuxPlatform::listFolder(folder, listing); !listed) {
        return listed;
    }
    adjustListing(path, listing);
    return {};
}

Status FakePlatform::entryStatus(const FolderHandle& parent, const char* name, bool followLink,
                                 EntryStatus& status) {
    // Only counted and shown to the hook. Neither failure rules nor pretended devices alter the
    // status that comes back.
    before(PlatformOp::EntryStatus, pathIn(parent, name));
    return LinuxPlatform::entryStatus(parent, name, followLink, status);
}

void FakePlatform::closeFolder(int descriptor) {
    before(PlatformOp::CloseFolder, folderPath(descriptor));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Forgotten before the real close. Once closed, the number can be handed out again at
        // once, and a late erase could remove the record of a folder another thread has just
        // opened.
        m_folderPaths.erase(descriptor);
    }
    LinuxPlatform::closeFolder(descriptor);
}

Status FakePlatform::syncFile(const FileHandle& handle) {
    if (Status injected = failingHandle(PlatformOp::SyncFile, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::syncFile(handle);
}

Status FakePlatform::setTypeCreator(const FileHandle& handle, uint32_t type, uint32_t creator) {
    if (Status injected = failingHandle(PlatformOp::SetTypeCreator, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::setTypeCreator(handle, type, creator);
}

Status FakePlatform::setOwner(const FileHandle& handle, uint32_t owner, uint32_t group) {
    if (Status injected = failingHandle(PlatformOp::SetOwner, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::setOwner(handle, owner, group);
}

Status FakePlatform::setPermissions(const FileHandle& handle, uint32_t permissions) {
    if (Status injected = failingHandle(PlatformOp::SetPermissions, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::setPermissions(handle, permissions);
}

Status FakePlatform::setFileDates(const FileHandle& handle, int64_t creation,
                                  int64_t modification) {
    if (Status injected = failingHandle(PlatformOp::SetFileDates, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::setFileDates(handle, creation, modification);
}

Status FakePlatform::openFileForReading(const std::string& path, bool followLink,
                                        FileHandle& handle) {
    // Reset first, so that an injected failure leaves the caller with no file instead of an older
    // handle.
    handle = kNoFile;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readPaths.push_back(path);
    }
    if (Status injected = failing(PlatformOp::OpenFileForReading, path); !injected) {
        return injected;
    }
    if (Status opened = LinuxPlatform::openFileForReading(path, followLink, handle); !opened) {
        return opened;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded only after a successful open. From here on, rules for reading, sizing or closing
    // this handle match the path it was opened by.
    m_handlePaths[handle.descriptor()] = path;
    return {};
}

Status FakePlatform::openFileSize(const FileHandle& handle, uint64_t& size) {
    if (Status injected = failingHandle(PlatformOp::OpenFileSize, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::openFileSize(handle, size);
}

// The bytes arrive as they are in the file: corruptReads() acts on whole-file reads and views, not
// on reads at an offset.
Status FakePlatform::readFileAt(const FileHandle& handle, uint64_t offset, uint8_t* data,
                                size_t length) {
    if (Status injected = failingHandle(PlatformOp::ReadFileAt, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::readFileAt(handle, offset, data, length);
}

Status FakePlatform::closeFile(int descriptor) {
    // Looked up and checked before the record is erased below, as afterwards the path would be
    // empty and rules naming the file would no longer match.
    const Status injected = failing(PlatformOp::CloseFile, handlePath(descriptor));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handlePaths.erase(descriptor);
    }
    // The descriptor is closed either way, like close() itself does.
    const Status closed = LinuxPlatform::closeFile(descriptor);
    // An injected failure takes precedence over the result of the real close.
    return !injected ? injected : closed;
}

Status FakePlatform::readTypeCreator(const std::string& path, uint32_t& type, uint32_t& creator) {
    if (Status injected = failing(PlatformOp::ReadTypeCreator, path); !injected) {
        return injected;
    }
    return LinuxPlatform::readTypeCreator(path, type, creator);
}

Status FakePlatform::readFileDates(const std::string& path, int64_t& creation,
                                   int64_t& modification) {
    if (Status injected = failing(PlatformOp::ReadFileDates, path); !injected) {
        return injected;
    }
    return LinuxPlatform::readFileDates(path, creation, modification);
}

// --- Folder-relative replacement -------------------------------------------------

Status FakePlatform::openFolderWithinFileSystem(const FolderHandle& base, const std::string& path,
                                                FolderHandle& folder) {
    folder = kNoFolder;
    const std::string basePath = folderPath(base);
    const std::string full = pathIn(base, path);
    {
        // The lock covers only this check and is taken again for recording the path. folderPath()
        // and pathIn() lock it themselves, which is why both paths are worked out beforehand.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [pathPart, device] : m_devices) {
            // A pretended device starts where the part first appears. With "/vol/usb" set, going
            // from "/vol" to "/vol/usb/Fonts" is refused with EXDEV, while starting at "/vol/usb"
            // passes, as both paths contain the part. The device numbers themselves are not
            // compared.
            if (full.find(pathPart) != std::string::npos &&
                basePath.find(pathPart) == std::string::npos) {
                return Status::refused(EXDEV, "fstat");
            }
        }
    }
    if (Status opened = LinuxPlatform::openFolderWithinFileSystem(base, path, folder); !opened) {
        return opened;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folderPaths[folder.descriptor()] = full;
    return {};
}

Status FakePlatform::openFolderWithoutLinks(const FolderHandle& base, const std::string& path,
                                            FolderHandle& folder) {
    folder = kNoFolder;
    // Without a base folder there is no recorded path to join, so the path is taken as given.
    const std::string full = base == kNoFolder ? path : pathIn(base, path);
    if (Status injected = failing(PlatformOp::OpenFolderWithoutLinks, full); !injected) {
        return injected;
    }
    if (Status opened = LinuxPlatform::openFolderWithoutLinks(base, path, folder); !opened) {
        return opened;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folderPaths[folder.descriptor()] = full;
    return {};
}

Status FakePlatform::readLinkIn(const FolderHandle& folder, const std::string& name,
                                std::string& target) {
    if (Status injected = failing(PlatformOp::ReadLinkIn, pathIn(folder, name)); !injected) {
        return injected;
    }
    return LinuxPlatform::readLinkIn(folder, name, target);
}

Status FakePlatform::openFileIn(const FolderHandle& folder, const std::string& name,
                                FileHandle& handle, FileIdentity& identity) {
    handle = kNoFile;
    const std::string path = pathIn(folder, name);
    if (Status injected = failing(PlatformOp::OpenFileIn, path); !injected) {
        return injected;
    }
    if (Status opened = LinuxPlatform::openFileIn(folder, name, handle, identity); !opened) {
        return opened;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lets the later calls on this handle, such as readOpenFile() and closeFile(), be matched by
    // folder path and name.
    m_handlePaths[handle.descriptor()] = path;
    return {};
}

Status FakePlatform::readOpenFile(const FileHandle& handle, std::vector<uint8_t>& buffer) {
    const std::string path = handlePath(handle.descriptor());
    if (Status injected = failing(PlatformOp::ReadOpenFile, path); !injected) {
        return injected;
    }
    if (Status read = LinuxPlatform::readOpenFile(handle, buffer); !read) {
        return read;
    }
    corrupt(path, buffer);
    return {};
}

Status FakePlatform::openFileAttributes(const FileHandle& handle, FileAttributes& attributes) {
    if (Status injected = failingHandle(PlatformOp::OpenFileAttributes, handle); !injected) {
        return injected;
    }
    return LinuxPlatform::openFileAttributes(handle, attributes);
}

// Rules are matched against the path of the file, not of the folder.
Status FakePlatform::isDeletableFileIn(const FolderHandle& folder, const FileHandle& file) {
    if (Status injected = failingHandle(PlatformOp::IsDeletableFileIn, file); !injected) {
        return injected;
    }
    return LinuxPlatform::isDeletableFileIn(folder, file);
}

void FakePlatform::removeStagedFilesIn(const FolderHandle& folder, const std::string& prefix,
                                       size_t suffixLength) {
    // A true Status means no rule matched. As nothing is returned, an injected failure simply
    // leaves the staged files in place. The path to match is the folder joined with the prefix,
    // not the name of a single staged file.
    if (failing(PlatformOp::RemoveStagedFilesIn, pathIn(folder, prefix))) {
        LinuxPlatform::removeStagedFilesIn(folder, prefix, suffixLength);
    }
}

Status FakePlatform::copyToNewFileIn(const FolderHandle& folder, const std::string& name,
                                     const std::string& source, FileHandle& handle,
                                     bool& bNameTaken) {
    handle = kNoFile;
    bNameTaken = false;
    // Rules see the new file's path; `source` is not looked at, so a rule naming only the source
    // does not stop the copy.
    const std::string path = pathIn(folder, name);
    if (Status injected = failing(PlatformOp::CopyToNewFileIn, path); !injected) {
        return injected;
    }
    if (Status copied = LinuxPlatform::copyToNewFileIn(folder, name, source, handle, bNameTaken);
        !copied) {
        return copied;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlePaths[handle.descriptor()] = path;
    return {};
}

// Matched by the file written to. A rule that fits only the path of `from` has no effect, and the
// same holds for copyAccessControlList().
Status FakePlatform::copyExtendedAttributes(const FileHandle& from, const FileHandle& to) {
    if (Status injected = failingHandle(PlatformOp::CopyExtendedAttributes, to); !injected) {
        return injected;
    }
    return LinuxPlatform::copyExtendedAttributes(from, to);
}

Status FakePlatform::copyAccessControlList(const FileHandle& from, const FileHandle& to) {
    if (Status injected = failingHandle(PlatformOp::CopyAccessControlList, to); !injected) {
        return injected;
    }
    return LinuxPlatform::copyAccessControlList(from, to);
}

Status FakePlatform::isSameFileIn(const FolderHandle& folder, const std::string& name,
                                  const FileIdentity& identity) {
    if (Status injected = failing(PlatformOp::IsSameFileIn, pathIn(folder, name)); !injected) {
        return injected;
    }
    return LinuxPlatform::isSameFileIn(folder, name, identity);
}

Status FakePlatform::renameIn(const FolderHandle& folder, const std::string& from,
                              const std::string& to) {
    // Matched by the new name: when "a.tmp" becomes "K-R.otf", a rule for "K-R.otf" fails the
    // call, but one for "a.tmp" does not.
    if (Status injected = failing(PlatformOp::RenameIn, pathIn(folder, to)); !injected) {
        return injected;
    }
    return LinuxPlatform::renameIn(folder, from, to);
}

Status FakePlatform::removeFileIn(const FolderHandle& folder, const std::string& name) {
    if (Status injected = failing(PlatformOp::RemoveFileIn, pathIn(folder, name)); !injected) {
        return injected;
    }
    return LinuxPlatform::removeFileIn(folder, name);
}

Status FakePlatform::syncFolder(const FolderHandle& folder) {
    if (Status injected = failing(PlatformOp::SyncFolder, folderPath(folder)); !injected) {
        return injected;
    }
    return LinuxPlatform::syncFolder(folder);
}

Status FakePlatform::randomBytes(uint8_t* data, size_t length) {
    if (Status injected = failing(PlatformOp::RandomBytes, std::string()); !injected) {
        return injected;
    }
    return LinuxPlatform::randomBytes(data, length);
}

std::string FakePlatform::applicationPath() {
    // Comes before the lock, because before() takes the same mutex and the hook may do so too. The
    // other getters below keep this order.
    before(PlatformOp::ApplicationPath);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applicationPath ? *m_applicationPath : LinuxPlatform::applicationPath();
}

std::string FakePlatform::temporaryDirectory() {
    before(PlatformOp::TemporaryDirectory);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_temporaryDirectory ? *m_temporaryDirectory : LinuxPlatform::temporaryDirectory();
}

std::string FakePlatform::runtimeFolder() {
    before(PlatformOp::RuntimeFolder);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Always the test's value; unlike the application path, it has no fallback to the real
    // machine.
    return m_runtimeFolder;
}

std::vector<std::string> FakePlatform::mountedLocalVolumePaths() {
    before(PlatformOp::MountedLocalVolumePaths);
    std::lock_guard<std::mutex> lock(m_mutex);
    // No list at all means the volumes of the real machine, while a list that is set but empty
    // means a machine without volumes.
    if (!m_volumes) {
        return LinuxPlatform::mountedLocalVolumePaths();
    }
    std::vector<std::string> paths;
    for (const Volume& volume : *m_volumes) {
        paths.push_back(volume.path);
    }
    return paths;
}

Status FakePlatform::volumeInfo(const std::string& path, bool& removable, bool& unmountable) {
    if (Status injected = failing(PlatformOp::VolumeInfo, path); !injected) {
        removable = false;
        unmountable = false;
        return injected;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_volumes) {
        return LinuxPlatform::volumeInfo(path, removable, unmountable);
    }
    for (const Volume& volume : *m_volumes) {
        // Volumes are compared by the whole path, unlike the substring rules elsewhere: with
        // "/vol" listed, asking for "/vol/Fonts" ends in ENOENT below.
        if (volume.path == path) {
            removable = volume.removable;
            unmountable = volume.unmountable;
            // The flags are already filled in when `infoFails` asks for an error, whereas the
            // other failures here set both to false.
            return volume.infoFails ? Status::failed(EIO, "stat") : Status();
        }
    }
    removable = false;
    unmountable = false;
    return Status::failed(ENOENT, "stat");
}

int64_t FakePlatform::currentTime() {
    before(PlatformOp::CurrentTime);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A set time stands still between calls, and sleepSeconds() does not move it on.
    return m_time ? *m_time : LinuxPlatform::currentTime();
}

int32_t FakePlatform::nextRandom() {
    before(PlatformOp::NextRandom);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Hands out the test's values in order, each once, and then goes over to real random numbers:
    // after {5, 9}, the third call is no longer predictable.
    if (m_nextRandom < m_randomValues.size()) {
        return m_randomValues[m_nextRandom++];
    }
    return LinuxPlatform::nextRandom();
}

Status FakePlatform::localDate(int year, int month, int day, int hour, int minute, int second,
                               int64_t& date) {
    if (Status injected = failing(PlatformOp::LocalDate, std::string()); !injected) {
        return injected;
    }
    return LinuxPlatform::localDate(year, month, day, hour, minute, second, date);
}

// Does not wait. It notes the requested time, so tests of pauses and retries finish at once and
// can check the lengths with sleeps().
void FakePlatform::sleepSeconds(double seconds) {
    before(PlatformOp::SleepSeconds);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleeps.push_back(seconds);
}
