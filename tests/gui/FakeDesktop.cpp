/*
 * Answers process and Apple Event calls from a list and statuses set by the test, and notes what
 * was asked. Scans and bundle locations come from the list, names from the path itself, while
 * creating and disposing of descriptors goes on to DesktopPlatform after being counted. AESend
 * delivers nothing: it stores the decoded event and returns the chosen status.
 */
#include "tests/gui/FakeDesktop.h"

#include <algorithm>

#include "discovery/FontCheckCtrl.h"
#include "base/PathTool.h"
#include "platform/TextCodec.h"

// The process after serial number 100 is at position 1 and is returned as 101. With two processes
// a scan gives 100, 101 and then procNotFound, which leaves psn as it was and is not counted.
OSErr FakeDesktop::GetNextProcess(ProcessSerialNumber& psn) {
    size_t next = 0;
    if (psn.lowLongOfPSN != kNoProcess) {
        next = psn.lowLongOfPSN - kFirst + 1;
    }
    if (psn.highLongOfPSN != 0 || next >= m_processes.size()) {
        return procNotFound;
    }
    ++m_processesVisited;
    psn = ProcessSerialNumber{0, static_cast<uint32_t>(next) + kFirst};
    return noErr;
}

OSErr FakeDesktop::GetProcessBundleLocation(const ProcessSerialNumber& psn, FSRef& location) {
    // Wraps for a number below kFirst, so the number itself is tested before the position is used.
    const size_t at = psn.lowLongOfPSN - kFirst;
    if (psn.lowLongOfPSN < kFirst || at >= m_processes.size()) {
        return procNotFound;
    }
    const Process& process = m_processes[at];
    if (process.bLocationFails) {
        return procNotFound;
    }
    location.path = process.bundlePath;
    return noErr;
}

OSErr FakeDesktop::FSGetCatalogInfo(const FSRef& ref, FSCatalogInfoBitmap /*whichInfo*/,
                                    void* /*catalogInfo*/, HFSUniStr255* outName,
                                    void* /*fileRecord*/, FSRef* /*parentRef*/) {
    // The match is by path, so processes that share a bundle path all fail if one of them is
    // marked.
    for (const Process& process : m_processes) {
        if (process.bNameFails && process.bundlePath == ref.path) {
            return fnfErr;
        }
    }
    const auto name = TextCodec::utf8ToUtf16(PathTool::lastPathComponent(ref.path));
    // The limit counts UTF-16 units, not UTF-8 bytes.
    if (!name || name->size() > 255 || outName == nullptr) {
        return paramErr;
    }
    *outName = HFSUniStr255{};
    outName->length = static_cast<uint16_t>(name->size());
    std::copy(name->begin(), name->end(), outName->unicode);
    return noErr;
}

OSErr FakeDesktop::AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize,
                                AEDesc& result) {
    ++m_createDescCalls;
    // A forced status skips the real call: result stays untouched and no descriptor is recorded,
    // though the call has been counted.
    if (m_createDescStatus) {
        return *m_createDescStatus;
    }
    const OSErr status = DesktopPlatform::AECreateDesc(typeCode, dataPtr, dataSize, result);
    m_createdDescs.push_back(result);
    return status;
}

OSErr FakeDesktop::AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID,
                                      const AEAddressDesc& target, AEReturnID returnID,
                                      AETransactionID transactionID, AppleEvent& result) {
    ++m_createAppleEventCalls;
    return DesktopPlatform::AECreateAppleEvent(eventClass, eventID, target, returnID, transactionID,
                                               result);
}

OSErr FakeDesktop::AESend(const AppleEvent& event, AppleEvent* reply, AESendMode sendMode,
                          AESendPriority sendPriority, int32_t timeOutInTicks,
                          AEIdleProcPtr /*idleProc*/, AEFilterProcPtr /*filterProc*/) {
    // Decoded now, since the caller may dispose of the event after this returns. It is recorded
    // even when the chosen status is a failure.
    SentEvent sent;
    decodeAppleEvent(event, sent.parts);
    sent.sendMode = sendMode;
    sent.priority = sendPriority;
    sent.timeout = timeOutInTicks;
    sent.bReplyGiven = reply != nullptr;
    // Sampled at the moment of sending, so a test can check that the controller was released
    // first.
    sent.bDataReleased = gFontCheckCtrlInstance.load() == nullptr;
    m_sent.push_back(sent);
    return m_sendStatus;
}

OSErr FakeDesktop::AEDisposeDesc(AEDesc& desc) {
    ++m_disposeCalls;
    return DesktopPlatform::AEDisposeDesc(desc);
}
