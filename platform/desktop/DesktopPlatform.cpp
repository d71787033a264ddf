/*
 * Picks the desktop platform in use and packs Apple events into flat byte buffers.
 * AECreateAppleEvent writes its fields at the offsets below and decodeAppleEvent reads them back
 * from the same ones, so the two must change together. Both creating methods fill a local
 * descriptor and move it into the result last, so a failed call leaves the caller's descriptor as
 * it was.
 */
#include "platform/desktop/DesktopPlatform.h"

#include <atomic>
#include <new>

#include "base/ByteOrder.h"
#include "platform/desktop/LinuxDesktop.h"

namespace {

// Built at the first call of instance() that finds nothing installed; the language makes that
// initialization safe between threads.
LinuxDesktop& linuxDesktop() {
    static LinuxDesktop desktop;
    return desktop;
}

std::atomic<DesktopPlatform*> gInstalled{nullptr};

// An Apple event's data: class, ID, return ID, transaction ID, then the
// target descriptor's type and bytes. All numbers big-endian.
constexpr size_t kEventClassAt = 0;
// Each offset is the one before plus that field's width: the return ID at 8 takes two bytes, so
// the transaction ID starts at 10.
constexpr size_t kEventIDAt = 4;
constexpr size_t kReturnIDAt = 8;
constexpr size_t kTransactionIDAt = 10;
constexpr size_t kTargetTypeAt = 14;
constexpr size_t kTargetDataAt = 18;

}  // namespace

DesktopPlatform& DesktopPlatform::instance() {
    // Pairs with the release store in setInstance: a thread that sees the new pointer also sees
    // the object it points to fully built.
    DesktopPlatform* installed = gInstalled.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : linuxDesktop();
}

void DesktopPlatform::setInstance(DesktopPlatform* platform) {
    gInstalled.store(platform, std::memory_order_release);
}

OSErr DesktopPlatform::AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize,
                                    AEDesc& result) {
    // A null pointer with size 0 is accepted and gives a descriptor with a type and no data.
    if (dataPtr == nullptr && dataSize != 0) {
        return paramErr;
    }
    AEDesc desc;
    desc.descriptorType = typeCode;
    const auto* bytes = static_cast<const uint8_t*>(dataPtr);
    try {
        desc.dataHandle.assign(bytes, bytes + dataSize);
    } catch (const std::bad_alloc&) {
        return paramErr;
    }
    result = std::move(desc);
    return noErr;
}

OSErr DesktopPlatform::AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID,
                                          const AEAddressDesc& target, AEReturnID returnID,
                                          AETransactionID transactionID, AppleEvent& result) {
    size_t size = 0;
    // The fixed part is 18 bytes, so a target of 8 bytes makes an event of 26.
    if (!be::add(kTargetDataAt, target.dataHandle.size(), size)) {
        return paramErr;
    }
    AppleEvent event;
    event.descriptorType = typeAppleEvent;
    try {
        event.dataHandle.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return paramErr;
    }
    uint8_t* data = event.dataHandle.data();
    be::store32(data + kEventClassAt, eventClass);
    be::store32(data + kEventIDAt, eventID);
    // Signed IDs are stored by their bit pattern: kAutoGenerateReturnID (-1) becomes FF FF, and
    // the cast in decodeAppleEvent turns it back into -1.
    be::store16(data + kReturnIDAt, static_cast<uint16_t>(returnID));
    be::store32(data + kTransactionIDAt, static_cast<uint32_t>(transactionID));
    be::store32(data + kTargetTypeAt, target.descriptorType);
    std::copy(target.dataHandle.begin(), target.dataHandle.end(), data + kTargetDataAt);
    result = std::move(event);
    return noErr;
}

OSErr DesktopPlatform::AEDisposeDesc(AEDesc& desc) {
    desc = AEDesc{};
    return noErr;
}

bool DesktopPlatform::decodeAppleEvent(const AppleEvent& event, AppleEventParts& parts) {
    const uint8_t* data = event.dataHandle.data();
    const size_t length = event.dataHandle.size();
    uint16_t returnID = 0;
    uint32_t transactionID = 0;
    // The chain stops at the first read that fails, so parts may be partly filled when the answer
    // is false.
    if (event.descriptorType != typeAppleEvent ||
        !be::read32(data, length, kEventClassAt, parts.eventClass) ||
        !be::read32(data, length, kEventIDAt, parts.eventID) ||
        !be::read16(data, length, kReturnIDAt, returnID) ||
        !be::read32(data, length, kTransactionIDAt, transactionID) ||
        !be::read32(data, length, kTargetTypeAt, parts.target.descriptorType) ||
        !be::fits(length, kTargetDataAt, 0)) {
        return false;
    }
    parts.returnID = static_cast<AEReturnID>(returnID);
    parts.transactionID = static_cast<AETransactionID>(transactionID);
    parts.target.dataHandle.assign(data + kTargetDataAt, data + length);
    return true;
}
