// The mounted local volumes of a Linux machine, read from
// /proc/self/mountinfo and /proc/filesystems, and what sysfs tells about
// their disks. The parsing works on text so that it can be checked on
// made-up tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LinuxVolumes {
  public:
    struct Mount {
        std::string mountPath;
        uint32_t major = 0;
        uint32_t minor = 0;
        std::string fsType;
    };

    // The file system types that need a block device: the lines of
    // /proc/filesystems without "nodev".
    static std::vector<std::string> blockFileSystems(std::string_view filesystems);

    // The local volumes of a mountinfo table: mounts of a block-device file
    // system type (a "fuse." prefix stripped) whose mount root is "/", in
    // table order, each mount path once. "/" comes first whether or not the
    // table lists it as local: it is the startup volume.
    static std::vector<Mount> localVolumes(std::string_view mountinfo,
                                           const std::vector<std::string>& blockTypes);

    // A mountinfo path with its octal escapes (\040 and the like) decoded.
    static std::string unescape(std::string_view field);

    // Whether the mount path is "/" or one of the system's own folders
    // (/boot, /home, /usr, /var, ... or a folder below one of them).
    static bool isSystemPath(std::string_view mountPath);
    // The rule for "can be unmounted": not a system path, and removable or
    // mounted under /media or /run/media.
    static bool isUnmountable(std::string_view mountPath, bool removable);

    // Whether the disk that holds the block device major:minor is removable:
    // the disk's (a partition's parent's) "removable" flag in sysfs is 1, or
    // the disk sits on USB or FireWire. `sysRoot` is "/sys" but for tests.
    static bool isRemovableDevice(const std::string& sysRoot, uint32_t major, uint32_t minor);
};
