// Places, volumes, time and randomness of the Linux platform.
#include "platform/LinuxPlatform.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/KernelFile.h"
#include "platform/LinuxFileAccess.h"
#include "platform/LinuxVolumes.h"
#include "platform/MoveAll.h"

// One getrandom call may fill less than was asked, so it is handed to moveAll as a step taking a
// position and a count. Flags of 0 make it wait until the kernel's generator is ready.
Status LinuxPlatform::randomBytes(uint8_t* data, size_t length) {
    if (!moveAll(data, length, [](uint8_t* at, size_t n) { return ::getrandom(at, n, 0); })) {
        return LinuxFileAccess::failed("getrandom");
    }
    return {};
}

// --- Places ------------------------------------------------------------------

std::string LinuxPlatform::applicationPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink neither ends the text with a null nor reports a cut. A result that fills the buffer
    // may be cut, so with 4096 bytes a length of 4095 is accepted and 4096 gives the empty string.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return std::string();
    }
    return std::string(path, static_cast<size_t>(n));
}

std::string LinuxPlatform::temporaryDirectory() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // An environment variable such as TMPDIR may name something that is not a folder; that sets
    // error, and /tmp is used.
    if (error || folder.empty()) {
        return "/tmp";
    }
    return folder.string();
}

// --- Volumes -----------------------------------------------------------------

std::vector<std::string> LinuxPlatform::mountedLocalVolumePaths() {
    std::string filesystems;
    std::string mountinfo;
    KernelFile::read("/proc/filesystems", filesystems);
    // There is a line for each mount, so the bound is raised from the default 1 MiB to 64 MiB.
    KernelFile::read("/proc/self/mountinfo", mountinfo, size_t{64} << 20);
    std::vector<std::string> paths;
    for (const LinuxVolumes::Mount& mount :
         LinuxVolumes::localVolumes(mountinfo, LinuxVolumes::blockFileSystems(filesystems))) {
        paths.push_back(mount.mountPath);
    }
    return paths;
}

Status LinuxPlatform::volumeInfo(const std::string& path, bool& removable, bool& unmountable) {
    removable = false;
    unmountable = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return LinuxFileAccess::failed("stat");
    }
    // st_dev is the device of the filesystem holding path, so path need not be a mount point. The
    // result feeds the next call, which fixes their order.
    removable = LinuxVolumes::isRemovableDevice("/sys", major(st.st_dev), minor(st.st_dev));
    unmountable = LinuxVolumes::isUnmountable(path, removable);
    return {};
}

// --- Time --------------------------------------------------------------------

int64_t LinuxPlatform::currentTime() {
    return static_cast<int64_t>(::time(nullptr));
}

// Without a seed, rand gives the same sequence in each run; randomBytes is the source for
// unpredictable values.
int32_t LinuxPlatform::nextRandom() {
    return static_cast<int32_t>(std::rand());  // NOLINT: the program never seeds it
}

Status LinuxPlatform::localDate(int year, int month, int day, int hour, int minute, int second,
                                int64_t& date) {
    std::tm calendar{};
    // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    calendar.tm_isdst = -1;  // let the time zone rules decide
    // mktime reads the fields as local time and carries over values out of range, so 31 April
    // becomes 1 May.
    const std::time_t t = std::mktime(&calendar);
    if (t == static_cast<std::time_t>(-1)) {
        return LinuxFileAccess::refused(EOVERFLOW, "mktime");
    }
    date = static_cast<int64_t>(t);
    return {};
}

void LinuxPlatform::sleepSeconds(double seconds) {
    // Zero, a negative number and NaN all fail this test and return at once.
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}
