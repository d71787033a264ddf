#include "platform/NetatalkMetadata.h"

#include <array>

#include "base/ByteOrder.h"

namespace {

// Seconds from 1970-01-01 to 2000-01-01, both UTC.
constexpr int64_t kEpoch2000 = 946684800;

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion = 0x00020000;
constexpr size_t kEntryCountOffset = 24;
constexpr size_t kEntriesOffset = 26;
constexpr size_t kTypeOffset = 122;
constexpr size_t kCreatorOffset = 126;
constexpr size_t kCreateDateOffset = 354;
constexpr size_t kModifyDateOffset = 358;
constexpr size_t kBackupDateOffset = 362;
constexpr size_t kAccessDateOffset = 366;
constexpr uint32_t kDateNever = 0x80000000;

struct EntryDescriptor {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
};

constexpr std::array<EntryDescriptor, 8> kEntries = {{
    {9, 122, 32},          // FinderInfo
    {4, 154, 200},         // comment
    {8, 354, 16},          // dates
    {14, 370, 4},          // AFP attributes
    {0x80444556, 374, 8},  // netatalk private: device
    {0x80494E4F, 382, 8},  // inode
    {0x8053594E, 390, 8},  // private id
    {0x8053567E, 398, 4},  // private id (short)
}};
static_assert(kEntriesOffset + 12 * kEntries.size() == kTypeOffset);
static_assert(398 + 4 == NetatalkMetadata::kSize);

bool toAttributeDate(int64_t seconds, uint32_t& out) {
    const int64_t value = seconds - kEpoch2000;
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    out = static_cast<uint32_t>(static_cast<int32_t>(value));
    return true;
}

int64_t fromAttributeDate(uint32_t value) {
    return static_cast<int64_t>(static_cast<int32_t>(value)) + kEpoch2000;
}

}  // namespace

bool NetatalkMetadata::isValid(const std::vector<uint8_t>& value) {
    if (value.size() != kSize) {
        return false;
    }
    if (be::load32(value.data()) != kMagic || be::load32(value.data() + 4) != kVersion ||
        be::load16(value.data() + kEntryCountOffset) != kEntries.size()) {
        return false;
    }
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const uint8_t* entry = value.data() + kEntriesOffset + 12 * i;
        if (be::load32(entry) != kEntries[i].id || be::load32(entry + 4) != kEntries[i].offset ||
            be::load32(entry + 8) != kEntries[i].length) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> NetatalkMetadata::fresh() {
    std::vector<uint8_t> value(kSize, 0);
    be::store32(value.data(), kMagic);
    be::store32(value.data() + 4, kVersion);
    be::store16(value.data() + kEntryCountOffset, static_cast<uint16_t>(kEntries.size()));
    for (size_t i = 0; i < kEntries.size(); ++i) {
        uint8_t* entry = value.data() + kEntriesOffset + 12 * i;
        be::store32(entry, kEntries[i].id);
        be::store32(entry + 4, kEntries[i].offset);
        be::store32(entry + 8, kEntries[i].length);
    }
    be::store32(value.data() + kBackupDateOffset, kDateNever);
    return value;
}

std::vector<uint8_t> NetatalkMetadata::startFrom(const std::vector<uint8_t>& existing) {
    return isValid(existing) ? existing : fresh();
}

void NetatalkMetadata::setTypeCreator(std::vector<uint8_t>& value, uint32_t type,
                                      uint32_t creator) {
    if (!isValid(value)) {
        value = fresh();
    }
    be::store32(value.data() + kTypeOffset, type);
    be::store32(value.data() + kCreatorOffset, creator);
}

bool NetatalkMetadata::setDates(std::vector<uint8_t>& value, int64_t creation,
                                int64_t modification) {
    uint32_t create = 0;
    uint32_t modify = 0;
    if (!toAttributeDate(creation, create) || !toAttributeDate(modification, modify)) {
        return false;
    }
    if (!isValid(value)) {
        value = fresh();
    }
    be::store32(value.data() + kCreateDateOffset, create);
    be::store32(value.data() + kModifyDateOffset, modify);
    // The file's own access time is set to the modification time as well.
    be::store32(value.data() + kAccessDateOffset, modify);
    return true;
}

bool NetatalkMetadata::readTypeCreator(const std::vector<uint8_t>& value, uint32_t& type,
                                       uint32_t& creator) {
    if (!isValid(value)) {
        return false;
    }
    type = be::load32(value.data() + kTypeOffset);
    creator = be::load32(value.data() + kCreatorOffset);
    return true;
}

bool NetatalkMetadata::readDates(const std::vector<uint8_t>& value, int64_t& creation,
                                 int64_t& modification) {
    if (!isValid(value)) {
        return false;
    }
    creation = fromAttributeDate(be::load32(value.data() + kCreateDateOffset));
    modification = fromAttributeDate(be::load32(value.data() + kModifyDateOffset));
    return true;
}
