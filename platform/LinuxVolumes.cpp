/*
 * Turns the kernel's mount table into a list of local volumes and decides which of them may be
 * unmounted. The types from blockFileSystems go into localVolumes as its filter; the major and
 * minor numbers of a resulting mount lead isRemovableDevice to its disk, and that answer is the
 * `removable` of isUnmountable. Only isRemovableDevice touches the file system; the others work on
 * the text they are given. No state is kept between calls.
 */
#include "platform/LinuxVolumes.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include "platform/KernelFile.h"

namespace {

// The fields are views into `line` and last only as long as its text. Runs of blanks separate
// once, so no field is empty.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// "a\n\nb" is visited as "a", "" and "b"; a newline at the very end adds no further line. A return
// inside the visitor skips just that line.
template <typename Visitor>
void forEachLine(std::string_view text, Visitor visit) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        visit(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// Nine digits at most, so the largest value, 999999999, fits in 32 bits without an overflow check.
// `out` is untouched on failure.
bool parseNumber(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    out = value;
    return true;
}

// The slash after the folder's name is required: "/home/x" is in "/home", "/homework" is not.
// `folder` must have no slash at its end.
bool startsWithFolder(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            path[folder.size()] == '/');
}

// "usb2", "fw0": a bus or port folder of the device tree.
bool hasNumberedPrefix(const std::string& component, std::string_view prefix) {
    // The digit keeps out names that merely begin alike: "usb2" matches "usb", "usbmisc" does not.
    return component.size() > prefix.size() && component.compare(0, prefix.size(), prefix) == 0 &&
           component[prefix.size()] >= '0' && component[prefix.size()] <= '9';
}

// Resolves every link on the way; an empty result means the path could not be resolved.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::string();
    }
    return std::string(resolved);
}

}  // namespace

std::vector<std::string> LinuxVolumes::blockFileSystems(std::string_view filesystems) {
    std::vector<std::string> types;
    forEachLine(filesystems, [&](std::string_view line) {
        const std::vector<std::string_view> fields = splitFields(line);
        // A line such as "nodev\tproc" has two fields and "\text4" has one, so the count alone
        // tells them apart.
        if (fields.size() == 1) {
            types.emplace_back(fields[0]);
        }
    });
    return types;
}

std::string LinuxVolumes::unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1];
            const char b = field[i + 2];
            const char c = field[i + 3];
            // A first digit of at most 3 keeps the value within a byte: \377 is 3*64 + 7*8 + 7 =
            // 255, and \040 is 4*8 = 32, a space. Anything else after a backslash is kept as it
            // stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<LinuxVolumes::Mount> LinuxVolumes::localVolumes(
    std::string_view mountinfo, const std::vector<std::string>& blockTypes) {
    std::vector<Mount> volumes;
    // This entry has device 0:0 and no type. If the table lists "/" as a local volume, the loop
    // over known mounts below fills it in.
    Mount root;
    root.mountPath = "/";
    volumes.push_back(root);

    forEachLine(mountinfo, [&](std::string_view line) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const std::vector<std::string_view> fields = splitFields(line);
        // The optional fields vary in number, so the "-" is searched for from index 6. In "36 35
        // 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" it is at 7 and the type at 8.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") {
            ++separator;
        }
        if (fields.size() < 6 || separator + 1 >= fields.size()) {
            return;
        }
        if (unescape(fields[3]) != "/") {
            return;  // a bind mount of a folder inside another volume
        }
        // The prefix is dropped for the comparison only: "fuse.exfat" is looked up as "exfat",
        // while `fsType` keeps the full name.
        std::string_view type = fields[separator + 1];
        if (type.substr(0, 5) == "fuse.") {
            type.remove_prefix(5);
        }
        bool block = false;
        for (const std::string& known : blockTypes) {
            if (known == type) {
                block = true;
                break;
            }
        }
        if (!block) {
            return;
        }
        Mount mount;
        mount.mountPath = unescape(fields[4]);
        mount.fsType = std::string(fields[separator + 1]);
        const std::string_view device = fields[2];
        const size_t colon = device.find(':');
        if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), mount.major) ||
            !parseNumber(device.substr(colon + 1), mount.minor)) {
            return;
        }
        // Replacing in place keeps the table's order, and with it "/" at the front.
        for (Mount& known : volumes) {
            if (known.mountPath == mount.mountPath) {
                // Mounted over: the later mount is the one that is seen.
                known = mount;
                return;
            }
        }
        volumes.push_back(mount);
    });
    return volumes;
}

bool LinuxVolumes::isSystemPath(std::string_view mountPath) {
    static constexpr std::string_view kSystemFolders[] = {
        "/boot", "/efi", "/home", "/usr", "/var",  "/tmp", "/opt",   "/srv",   "/etc",
        "/root", "/nix", "/snap", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
    };
    // Compared whole, since every mount path lies below "/".
    if (mountPath == "/") {
        return true;
    }
    for (const std::string_view folder : kSystemFolders) {
        if (startsWithFolder(mountPath, folder)) {
            return true;
        }
    }
    return false;
}

// The system path rule wins over `removable`: a removable disk at "/home" stays. "/media/x" passes
// even on a fixed disk, "/mnt/x" only on a removable one.
bool LinuxVolumes::isUnmountable(std::string_view mountPath, bool removable) {
    if (isSystemPath(mountPath)) {
        return false;
    }
    return removable || startsWithFolder(mountPath, "/media") ||
           startsWithFolder(mountPath, "/run/media");
}

bool LinuxVolumes::isRemovableDevice(const std::string& sysRoot, uint32_t major, uint32_t minor) {
    const std::string link =
        sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    // The entry in sysfs is a link named by number. Only its resolved path shows the parent disk
    // and the bus, which the steps below read from it.
    std::string device = realPath(link);
    if (device.empty()) {
        return false;  // no block device (a virtual or network file system)
    }
    struct stat st {};
    // A partition's disk is the folder above it.
    if (::stat((device + "/partition").c_str(), &st) == 0) {
        const size_t slash = device.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            return false;
        }
        device.resize(slash);
    }
    // The flag is not enough alone: many USB hard disks report 0 here, so the path is looked at
    // next.
    std::string flag;
    if (KernelFile::read(device + "/removable", flag) && !flag.empty() && flag[0] == '1') {
        return true;
    }
    // The disk's place in the device tree tells the bus it sits on.
    std::istringstream components(device);
    std::string component;
    // In ".../usb2/2-1/.../block/sdb" the component "usb2" decides.
    while (std::getline(components, component, '/')) {
        if (hasNumberedPrefix(component, "usb") || hasNumberedPrefix(component, "fw") ||
            component.find("firewire") != std::string::npos) {
            return true;
        }
    }
    return false;
}
