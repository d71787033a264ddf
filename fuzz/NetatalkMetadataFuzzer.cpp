// The metadata attribute as any user may leave it on their font, read by the
// update job running as root: read by entry id, and every change starts from
// it. Whatever the bytes, the value written has the layout of the attribute
// and reads back what was set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/NetatalkMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> existing(data, data + size);
    uint32_t type = 0;
    uint32_t creator = 0;
    int64_t creation = 0;
    int64_t modification = 0;
    NetatalkMetadata::readTypeCreator(existing, type, creator);
    NetatalkMetadata::readDates(existing, creation, modification);

    std::vector<uint8_t> value = NetatalkMetadata::startFrom(existing);
    if (!NetatalkMetadata::isValid(value)) {
        std::abort();
    }
    NetatalkMetadata::setTypeCreator(value, 0x73666E74, 0x41544D43);
    constexpr int64_t kDate = 1280620800;  // 2010-08-01
    if (!NetatalkMetadata::setDates(value, kDate, kDate) ||
        !NetatalkMetadata::readTypeCreator(value, type, creator) || type != 0x73666E74 ||
        creator != 0x41544D43 || !NetatalkMetadata::readDates(value, creation, modification) ||
        creation != kDate || modification != kDate) {
        std::abort();
    }
    return 0;
}
