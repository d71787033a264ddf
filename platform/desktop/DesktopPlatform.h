// The desktop services of the wizard that the core platform layer does not
// cover: the process manager and the file manager for the launch guard, and
// the Apple Event manager for the restart request. LinuxDesktop provides
// them on Linux (/proc and systemd-logind); tests install their own.
//
// Building and releasing descriptors needs no operating system and is done
// here; a test platform may still override it to fail.
#pragma once

#include <cstddef>

#include "platform/desktop/DesktopTypes.h"

class DesktopPlatform {
  public:
    virtual ~DesktopPlatform() = default;

    // The desktop platform in use: the Linux one unless a test installed
    // another with setInstance.
    static DesktopPlatform& instance();
    // Installs `platform` (not owned), or the Linux one again for nullptr.
    static void setInstance(DesktopPlatform* platform);

    // --- Process manager ------------------------------------------------------

    // The process after `psn` (both halves 0: the first one), written back
    // into `psn`. procNotFound after the last one.
    virtual OSErr GetNextProcess(ProcessSerialNumber& psn) = 0;
    // The bundle of the process: its ".app" folder, or for a program outside
    // a bundle the program itself.
    virtual OSErr GetProcessBundleLocation(const ProcessSerialNumber& psn, FSRef& location) = 0;

    // --- File manager ---------------------------------------------------------

    // The item's name into `outName`. The wizard asks for no catalogue
    // information (kFSCatInfoNone) and passes no catalogue record, file record or parent.
    virtual OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfoBitmap whichInfo,
                                   void* catalogInfo, HFSUniStr255* outName, void* fileRecord,
                                   FSRef* parentRef) = 0;

    // --- Apple Event manager --------------------------------------------------

    // A descriptor of `typeCode` holding a copy of the `dataSize` bytes.
    virtual OSErr AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize,
                               AEDesc& result);
    // An Apple event for `target` (the target descriptor is copied into it).
    virtual OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID,
                                     const AEAddressDesc& target, AEReturnID returnID,
                                     AETransactionID transactionID, AppleEvent& result);
    // Delivers the event. With kAENoReply the reply stays an empty descriptor.
    virtual OSErr AESend(const AppleEvent& event, AppleEvent* reply, AESendMode sendMode,
                         AESendPriority sendPriority, int32_t timeOutInTicks,
                         AEIdleProcPtr idleProc, AEFilterProcPtr filterProc) = 0;
    // Releases the descriptor's data; it is an empty descriptor afterwards.
    virtual OSErr AEDisposeDesc(AEDesc& desc);

    // What AECreateAppleEvent put into an event.
    struct AppleEventParts {
        AEEventClass eventClass = 0;
        AEEventID eventID = 0;
        AEReturnID returnID = 0;
        AETransactionID transactionID = 0;
        AEAddressDesc target;
    };
    // False when `event` is not an Apple event made by AECreateAppleEvent.
    static bool decodeAppleEvent(const AppleEvent& event, AppleEventParts& parts);
};
