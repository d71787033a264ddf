// MainCtrl: the launch guard against a running Font Book and the restart
// request to the system process.
#include <algorithm>
#include <string_view>

#include "app/MainCtrl.h"
#include "app/WizardTexts.h"
#include "platform/desktop/DesktopPlatform.h"

// Walks the process list from its start, with GetNextProcess moving psn on at each turn until it
// reports anything but noErr. The comparison is exact, so a name in other letter case does not
// match.
bool MainCtrl::isFontBookRunning() const {
    DesktopPlatform& desktop = DesktopPlatform::instance();
    const std::u16string_view fontBook(wizardtext::kFontBookBundleName);
    ProcessSerialNumber psn{0, kNoProcess};
    bool bFound = false;
    for (;;) {
        if (desktop.GetNextProcess(psn) != noErr) {
            break;
        }
        FSRef location;
        // A process whose bundle cannot be had ends the scan.
        if (desktop.GetProcessBundleLocation(psn, location) != noErr) {
            break;
        }
        HFSUniStr255 name;
        if (desktop.FSGetCatalogInfo(location, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) !=
            noErr) {
            // Skips just this process; psn has already moved on, so the loop still advances.
            continue;
        }
        // The name is counted, and the count is capped at the array's size so that the view cannot
        // reach past the buffer.
        const size_t length = std::min<size_t>(name.length, std::size(name.unicode));
        if (std::u16string_view(name.unicode, length) == fontBook) {
            // The scan still goes on to its end.
            bFound = true;
        }
    }
    return bFound;
}

// Returns the status of the first step that fails, or that of the send.
OSErr MainCtrl::SendAppleEventToSystemProcess(AEEventID eventID) {
    DesktopPlatform& desktop = DesktopPlatform::instance();
    AppleEvent event;
    AppleEvent reply;
    AEAddressDesc target;
    OSErr status = desktop.AECreateDesc(typeProcessSerialNumber, &kPSNOfSystemProcess,
                                        sizeof kPSNOfSystemProcess, target);
    if (status != noErr) {
        return status;
    }
    status = desktop.AECreateAppleEvent(kCoreEventClass, eventID, target, kAutoGenerateReturnID,
                                        kAnyTransactionID, event);
    // Released before the status is looked at, so a failed event creation does not leave the
    // target behind.
    desktop.AEDisposeDesc(target);
    if (status != noErr) {
        return status;
    }
    // With kAENoReply the call does not wait for an answer, so noErr does not mean that the
    // restart was carried out.
    status = desktop.AESend(event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout,
                            nullptr, nullptr);
    desktop.AEDisposeDesc(event);
    if (status == noErr) {
        desktop.AEDisposeDesc(reply);
    }
    return status;
}
