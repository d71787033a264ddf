// A desktop platform for tests: a process list set by the test, and a
// record of every Apple Event call. Used on the interface thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/DesktopPlatform.h"

class FakeDesktop : public DesktopPlatform {
  public:
    struct Process {
        std::string bundlePath;       // what GetProcessBundleLocation gives
        bool bLocationFails = false;  // GetProcessBundleLocation fails for it
        bool bNameFails = false;      // FSGetCatalogInfo fails for this bundle path
    };
    struct SentEvent {
        AppleEventParts parts;
        AESendMode sendMode = 0;
        AESendPriority priority = 0;
        int32_t timeout = 0;
        bool bReplyGiven = false;
        bool bDataReleased = false;  // the discovery controller was gone when sent
    };

    void setProcesses(std::vector<Process> processes) { m_processes = std::move(processes); }
    // AECreateDesc answers `status` from now on.
    void failCreateDesc(OSErr status) { m_createDescStatus = status; }
    void setSendStatus(OSErr status) { m_sendStatus = status; }

    // How many processes the last scans looked at (GetNextProcess answers).
    int processesVisited() const { return m_processesVisited; }
    int createDescCalls() const { return m_createDescCalls; }
    int createAppleEventCalls() const { return m_createAppleEventCalls; }
    int disposeCalls() const { return m_disposeCalls; }
    const std::vector<AEDesc>& createdDescs() const { return m_createdDescs; }
    const std::vector<SentEvent>& sentEvents() const { return m_sent; }

    OSErr GetNextProcess(ProcessSerialNumber& psn) override;
    OSErr GetProcessBundleLocation(const ProcessSerialNumber& psn, FSRef& location) override;
    OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfoBitmap whichInfo, void* catalogInfo,
                           HFSUniStr255* outName, void* fileRecord, FSRef* parentRef) override;
    OSErr AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize,
                       AEDesc& result) override;
    OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID,
                             const AEAddressDesc& target, AEReturnID returnID,
                             AETransactionID transactionID, AppleEvent& result) override;
    OSErr AESend(const AppleEvent& event, AppleEvent* reply, AESendMode sendMode,
                 AESendPriority sendPriority, int32_t timeOutInTicks, AEIdleProcPtr idleProc,
                 AEFilterProcPtr filterProc) override;
    OSErr AEDisposeDesc(AEDesc& desc) override;

  private:
    // Serial numbers of the fake processes start here: position + kFirst.
    static constexpr uint32_t kFirst = 100;

    std::vector<Process> m_processes;
    std::optional<OSErr> m_createDescStatus;
    OSErr m_sendStatus = noErr;
    int m_processesVisited = 0;
    int m_createDescCalls = 0;
    int m_createAppleEventCalls = 0;
    int m_disposeCalls = 0;
    std::vector<AEDesc> m_createdDescs;
    std::vector<SentEvent> m_sent;
};

// Installs a desktop platform for the lifetime of the object.
class ScopedDesktop {
  public:
    explicit ScopedDesktop(DesktopPlatform& desktop) { DesktopPlatform::setInstance(&desktop); }
    ~ScopedDesktop() { DesktopPlatform::setInstance(nullptr); }
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;
};
