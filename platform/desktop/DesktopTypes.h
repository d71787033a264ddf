// The records and codes of the process manager, the file manager and the
// Apple Event manager as the wizard uses them (DesktopPlatform).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using OSErr = int32_t;
using OSType = uint32_t;
using DescType = OSType;
using AEEventClass = OSType;
using AEEventID = OSType;
using AEReturnID = int16_t;
using AETransactionID = int32_t;
using AESendMode = int32_t;
using AESendPriority = int16_t;

// Four-character code: the big-endian packing of four ASCII characters.
constexpr OSType fourCharCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// A running process. Both halves 0: no process (the start of an iteration).
struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};
static_assert(sizeof(ProcessSerialNumber) == 8);

inline constexpr uint32_t kNoProcess = 0;
inline constexpr uint32_t kSystemProcess = 1;
// The system process, target of the restart request.
inline constexpr ProcessSerialNumber kPSNOfSystemProcess = {0, kSystemProcess};

// A reference to an item of the file system: its full path.
struct FSRef {
    std::string path;
};

// An item name as the file manager returns it: a length and up to 255 UTF-16
// code units.
struct HFSUniStr255 {
    uint16_t length = 0;
    char16_t unicode[255] = {};
};

// Catalogue information asked of FSGetCatalogInfo: none, only the name.
using FSCatalogInfoBitmap = uint32_t;
inline constexpr FSCatalogInfoBitmap kFSCatInfoNone = 0;

// A descriptor: a type and its data. An empty descriptor has type 'null' and
// no data.
struct AEDesc {
    DescType descriptorType = fourCharCode("null");
    std::vector<uint8_t> dataHandle;
};
using AEAddressDesc = AEDesc;
using AppleEvent = AEDesc;

inline constexpr DescType typeNull = fourCharCode("null");
inline constexpr DescType typeProcessSerialNumber = fourCharCode("psn ");
inline constexpr DescType typeAppleEvent = fourCharCode("aevt");
inline constexpr AEEventClass kCoreEventClass = fourCharCode("aevt");
inline constexpr AEEventID kAERestart = fourCharCode("rest");

inline constexpr AEReturnID kAutoGenerateReturnID = -1;
inline constexpr AETransactionID kAnyTransactionID = 0;
inline constexpr AESendMode kAENoReply = 1;
inline constexpr AESendPriority kAENormalPriority = 0;
inline constexpr int32_t kAEDefaultTimeout = -1;

// Idle and filter functions of AESend; the wizard passes none.
using AEIdleProcPtr = bool (*)(void* event, int32_t* sleepTime, void* mouseRegion);
using AEFilterProcPtr = bool (*)(void* event, int32_t returnID, int32_t transactionID,
                                 const AEAddressDesc* sender);

// Status codes.
inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr fnfErr = -43;
inline constexpr OSErr procNotFound = -600;
inline constexpr OSErr errAECoercionFail = -1700;
inline constexpr OSErr errAEEventNotHandled = -1708;
inline constexpr OSErr errAETimeout = -1712;
inline constexpr OSErr errFSNameTooLong = -1217;
// Our own statuses for the system bus (logind) behind the restart request.
inline constexpr OSErr kDesktopBusUnavailable = -30001;  // no connection to the system bus
inline constexpr OSErr kDesktopBusError = -30002;        // a D-Bus error reply
inline constexpr OSErr kDesktopRebootRefused = -30003;   // CanReboot answered "no" or "na"
