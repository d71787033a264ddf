/*
 * Serves the process, file and event calls from /proc, the file system and logind. A walk over the
 * processes starts with GetNextProcess at 0, which takes a sorted snapshot of process IDs; later
 * calls move on in that snapshot and test each process as they reach it. GetProcessBundleLocation
 * turns such an ID into a path through the process's executable link. AESend carries out a single
 * event, the restart of the system process, by asking logind over a bus connection made for that
 * request.
 */
#include "platform/desktop/LinuxDesktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "base/PathTool.h"
#include "platform/KernelFile.h"
#include "platform/TextCodec.h"

namespace {

constexpr uint32_t kKernelThreadFlag = 0x00200000;

const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";

// The default time-out of an Apple event, about a minute; ticks are 1/60 s.
constexpr int kDefaultTimeoutMs = 60 * 1000;
constexpr int32_t kNoTimeOut = -2;

// Converts ticks to the milliseconds a D-Bus call takes: 120 ticks become 2000. Zero and the
// negative values without a meaning of their own become 1 ms, because QtDBus reads -1 as its own
// default time-out.
int timeoutMs(int32_t ticks) {
    if (ticks == kAEDefaultTimeout) {
        return kDefaultTimeoutMs;
    }
    if (ticks == kNoTimeOut) {
        // D-Bus takes this value as no time-out at all.
        return INT32_MAX;
    }
    if (ticks <= 0) {
        return 1;
    }
    // Widened first, since the product would overflow 32 bits from 2147484 ticks on; the clamp
    // then brings long times back into int range.
    const int64_t ms = static_cast<int64_t>(ticks) * 1000 / 60;
    return static_cast<int>(std::clamp<int64_t>(ms, 1, INT32_MAX));
}

// A bus connection for one request, closed again when it goes.
class BusConnection {
  public:
    // An empty address selects the system bus connection that Qt shares within the process. m_name
    // stays empty then, which tells the destructor to leave that connection open.
    explicit BusConnection(const std::string& address)
        : m_name(address.empty() ? QString() : nextName()),
          m_connection(address.empty() ? QDBusConnection::systemBus()
                                       : QDBusConnection::connectToBus(
                                             QString::fromStdString(address), m_name)) {}
    ~BusConnection() {
        if (!m_name.isEmpty()) {
            QDBusConnection::disconnectFromBus(m_name);
        }
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QDBusConnection& get() { return m_connection; }

  private:
    // Qt hands back the existing connection when a name is used again, so each private connection
    // needs a new one.
    static QString nextName() {
        static std::atomic<int> counter{0};
        return QStringLiteral("tokiwaza-desktop-%1").arg(++counter);
    }

    // Must stay declared before m_connection: members are initialized in this order, and the
    // connection is opened under this name.
    QString m_name;
    QDBusConnection m_connection;
};

// Maps the outcome of a blocking call to a status. A message that is neither a reply nor an error
// has an empty error name and ends as kDesktopBusError.
OSErr statusOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return noErr;
    }
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        error == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        return errAETimeout;
    }
    if (error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return kDesktopBusUnavailable;
    }
    return kDesktopBusError;
}

}  // namespace

// --- Process manager ----------------------------------------------------------

void LinuxDesktop::refreshProcessIds() {
    // Cleared before /proc is opened, so a failure there leaves an empty snapshot and the walk
    // ends with procNotFound.
    m_processIds.clear();
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        uint32_t pid = 0;
        const auto [end, error] = std::from_chars(name, name + length, pid);
        // The whole name must be a number that fits: "self" fails at once, and "12ab" stops before
        // its end.
        if (error == std::errc() && end == name + length && pid != kNoProcess) {
            m_processIds.push_back(pid);
        }
    }
    ::closedir(dir);
    // readdir promises no order, and the binary search in GetNextProcess needs an ascending one.
    std::sort(m_processIds.begin(), m_processIds.end());
}

// Empty when the link cannot be read, as for a kernel thread or a process that has ended.
std::string LinuxDesktop::executableOf(uint32_t pid) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

bool LinuxDesktop::isListedProcessStat(std::string_view stat) {
    // "pid (comm) state ppid pgrp session tty_nr tpgid flags ..."; the name
    // may hold spaces and parentheses, so the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return false;
    }
    // For "42 (a) b) S 1 42 42 0 -1 4194560 0" the rest starts after the second ')', fields[0] is
    // "S" and fields[6] is "4194560", which lacks the kernel thread bit, so the process is listed.
    std::string_view rest = stat.substr(close + 1);
    std::vector<std::string_view> fields;
    while (fields.size() < 7) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        // Without a further space find gives npos, and min turns that into the end of the text.
        const size_t end = std::min(rest.find(' '), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (fields.size() < 7 || fields[0].size() != 1) {
        return false;
    }
    // A zombie or dead process has ended already and only its entry remains.
    if (fields[0][0] == 'Z' || fields[0][0] == 'X') {
        return false;
    }
    uint64_t flags = 0;
    const std::string_view flagText = fields[6];
    const auto [end, error] =
        std::from_chars(flagText.data(), flagText.data() + flagText.size(), flags);
    if (error != std::errc() || end != flagText.data() + flagText.size()) {
        return false;
    }
    return (flags & kKernelThreadFlag) == 0;
}

// The process may end between two of these steps; the next look into its folder then fails and it
// is passed over.
bool LinuxDesktop::isListedProcess(uint32_t pid) const {
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat info {};
    // The folder's owner stands for the process's user, which limits the list to the user running
    // this program.
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid()) {
        return false;
    }
    std::string stat;
    if (!KernelFile::read(folder + "/stat", stat, 65536) || !isListedProcessStat(stat)) {
        return false;
    }
    return !executableOf(pid).empty();
}

// The caller's psn is the cursor of the walk, but the snapshot belongs to the object: a second
// walk started from 0 replaces it for the first one too. After the last process psn keeps its
// value.
OSErr LinuxDesktop::GetNextProcess(ProcessSerialNumber& psn) {
    if (psn.highLongOfPSN != 0) {
        return paramErr;
    }
    if (psn.lowLongOfPSN == kNoProcess) {
        refreshProcessIds();
    }
    // Searches by value, so the ID in psn need not be in the snapshot: with 10, 25 and 40, a psn
    // of 25 goes on at 40, and so does one of 30.
    auto next = std::upper_bound(m_processIds.begin(), m_processIds.end(), psn.lowLongOfPSN);
    for (; next != m_processIds.end(); ++next) {
        if (isListedProcess(*next)) {
            psn = ProcessSerialNumber{0, *next};
            return noErr;
        }
    }
    return procNotFound;
}

// Climbs from the executable to the nearest enclosing bundle: "/opt/A.app/Contents/a" gives
// "/opt/A.app", while "/usr/bin/a" reaches the root and comes back itself. Of nested bundles the
// inner one wins.
std::string LinuxDesktop::bundleLocationForExecutable(const std::string& executable) {
    std::string folder = PathTool::deletingLastPathComponent(executable);
    while (!folder.empty() && folder != "/") {
        const std::string name = PathTool::lastPathComponent(folder);
        // A folder named just ".app" has no name before the suffix and is not taken for a bundle.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
            return folder;
        }
        folder = PathTool::deletingLastPathComponent(folder);
    }
    return executable;
}

OSErr LinuxDesktop::GetProcessBundleLocation(const ProcessSerialNumber& psn, FSRef& location) {
    if (psn.highLongOfPSN != 0 || psn.lowLongOfPSN == kNoProcess) {
        return paramErr;
    }
    const std::string executable = executableOf(psn.lowLongOfPSN);
    if (executable.empty()) {
        return procNotFound;
    }
    location.path = bundleLocationForExecutable(executable);
    return noErr;
}

// --- File manager -------------------------------------------------------------

OSErr LinuxDesktop::FSGetCatalogInfo(const FSRef& ref, FSCatalogInfoBitmap whichInfo,
                                     void* catalogInfo, HFSUniStr255* outName, void* fileRecord,
                                     FSRef* parentRef) {
    // Only the name is provided.
    if (whichInfo != kFSCatInfoNone || catalogInfo != nullptr || fileRecord != nullptr ||
        ref.path.empty()) {
        return paramErr;
    }
    struct stat info {};
    // lstat looks at a link itself, so a link whose target is gone still has a name.
    if (::lstat(ref.path.c_str(), &info) != 0) {
        return fnfErr;
    }
    if (parentRef != nullptr) {
        parentRef->path = PathTool::deletingLastPathComponent(ref.path);
    }
    if (outName == nullptr) {
        return noErr;
    }
    const std::optional<std::u16string> name =
        TextCodec::utf8ToUtf16(PathTool::lastPathComponent(ref.path));
    if (!name) {
        return paramErr;
    }
    // Counted in UTF-16 units: a character outside the Basic Multilingual Plane takes two of the
    // 255.
    if (name->size() > std::size(outName->unicode)) {
        return errFSNameTooLong;
    }
    *outName = HFSUniStr255{};
    outName->length = static_cast<uint16_t>(name->size());
    std::copy(name->begin(), name->end(), outName->unicode);
    return noErr;
}

// --- Apple Event manager ------------------------------------------------------

OSErr LinuxDesktop::AESend(const AppleEvent& event, AppleEvent* reply, AESendMode sendMode,
                           AESendPriority /*sendPriority*/, int32_t timeOutInTicks,
                           AEIdleProcPtr /*idleProc*/, AEFilterProcPtr /*filterProc*/) {
    // Done before any check, so the reply is an empty descriptor on each way out.
    if (reply != nullptr) {
        *reply = AEDesc{};
    }
    AppleEventParts parts;
    if (!decodeAppleEvent(event, parts)) {
        return paramErr;
    }
    if (parts.target.descriptorType != typeProcessSerialNumber ||
        parts.target.dataHandle.size() != sizeof(ProcessSerialNumber)) {
        return errAECoercionFail;
    }
    ProcessSerialNumber target;
    // The target's bytes are read as the record's memory image, in the machine's own byte order,
    // unlike the big-endian fields before them. The size check above keeps this copy within the
    // data.
    std::memcpy(&target, parts.target.dataHandle.data(), sizeof target);
    if (target.highLongOfPSN != kPSNOfSystemProcess.highLongOfPSN ||
        target.lowLongOfPSN != kPSNOfSystemProcess.lowLongOfPSN) {
        return procNotFound;
    }
    if (parts.eventClass != kCoreEventClass || parts.eventID != kAERestart) {
        return errAEEventNotHandled;
    }
    // No reply is handed back either way (kAENoReply); the status still
    // waits for logind's answer, so that polkit can finish asking before the
    // program goes.
    (void)sendMode;
    return requestReboot(timeOutInTicks);
}

// Asks logind whether a restart is possible before requesting it. Each of the two blocking calls
// gets the full time-out, so together they can take twice as long.
OSErr LinuxDesktop::requestReboot(int32_t timeOutInTicks) {
    BusConnection bus(m_busAddress);
    if (!bus.get().isConnected()) {
        return kDesktopBusUnavailable;
    }
    const int timeout = timeoutMs(timeOutInTicks);

    QDBusMessage canReboot = QDBusMessage::createMethodCall(
        kLogindService, kLogindPath, kLogindManager, QStringLiteral("CanReboot"));
    const QDBusMessage answer = bus.get().call(canReboot, QDBus::Block, timeout);
    if (const OSErr status = statusOf(answer); status != noErr) {
        return status;
    }
    // A reply without arguments gives an empty string here and is treated as a refusal.
    const QString can = answer.arguments().value(0).toString();
    // "challenge" means the restart is possible after authentication, which the interactive
    // request below allows for.
    if (can != QLatin1String("yes") && can != QLatin1String("challenge")) {
        return kDesktopRebootRefused;
    }

    QDBusMessage reboot = QDBusMessage::createMethodCall(kLogindService, kLogindPath,
                                                         kLogindManager, QStringLiteral("Reboot"));
    reboot << true;  // interactive: polkit may ask the user
    // noErr says that logind accepted the request, not that the restart has happened.
    return statusOf(bus.get().call(reboot, QDBus::Block, timeout));
}
