// The desktop services on Linux. The process manager reads /proc: the next
// process is the next PID whose program can be read, leaving out kernel
// threads, zombies and the processes of other users; its bundle is the
// nearest folder of its program's path named "*.app", else the program
// itself. The restart request goes to systemd-logind on the system bus:
// CanReboot, then Reboot(true), so that polkit may ask the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/DesktopPlatform.h"

class LinuxDesktop : public DesktopPlatform {
  public:
    // Talks to the system bus.
    LinuxDesktop() = default;
    // Talks to the bus at `busAddress` instead (a private bus of a test).
    explicit LinuxDesktop(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

    OSErr GetNextProcess(ProcessSerialNumber& psn) override;
    OSErr GetProcessBundleLocation(const ProcessSerialNumber& psn, FSRef& location) override;
    OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfoBitmap whichInfo, void* catalogInfo,
                           HFSUniStr255* outName, void* fileRecord, FSRef* parentRef) override;
    OSErr AESend(const AppleEvent& event, AppleEvent* reply, AESendMode sendMode,
                 AESendPriority sendPriority, int32_t timeOutInTicks, AEIdleProcPtr idleProc,
                 AEFilterProcPtr filterProc) override;

    // The bundle location for a program path: the nearest enclosing folder
    // whose name ends in ".app", else the program itself.
    static std::string bundleLocationForExecutable(const std::string& executable);
    // Whether the contents of /proc/PID/stat describe a process to list:
    // readable, neither a kernel thread (flag 0x00200000 in field 9) nor a
    // zombie (state Z or X).
    static bool isListedProcessStat(std::string_view stat);

  private:
    // The program of a process; empty when it cannot be read.
    static std::string executableOf(uint32_t pid);
    bool isListedProcess(uint32_t pid) const;
    void refreshProcessIds();
    OSErr requestReboot(int32_t timeOutInTicks);

    std::string m_busAddress;
    // The PIDs of /proc in ascending order, read when a scan starts.
    std::vector<uint32_t> m_processIds;
};
