#include "platform/NetatalkMetadata.h"

#include <algorithm>
#include <array>
#include <cstddef>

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
constexpr uint32_t kFinderInfoId = 9;
constexpr uint32_t kDatesId = 8;

struct EntryDescriptor {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
};

constexpr std::array<EntryDescriptor, 8> kEntries = {{
    {kFinderInfoId, 122, 32},  // FinderInfo
    {4, 154, 200},             // comment
    {kDatesId, 354, 16},       // dates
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

// Where one entry's bytes lie in an attribute.
struct EntryPlace {
    size_t offset = 0;
    size_t length = 0;
};

// Whether an attribute has the AppleDouble header and an entry table whose
// entries all lie inside it, whatever their order and number (Samba writes
// them in another order than netatalk, some with length 0).
bool hasSoundEntryTable(const std::vector<uint8_t>& value) {
    const size_t size = value.size();
    if (size < kEntriesOffset || be::load32(value.data()) != kMagic ||
        be::load32(value.data() + 4) != kVersion) {
        return false;
    }
    const size_t count = be::load16(value.data() + kEntryCountOffset);
    if (!be::fits(size, kEntriesOffset, 12 * count)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = value.data() + kEntriesOffset + 12 * i;
        if (!be::fits(size, be::load32(entry + 4), be::load32(entry + 8))) {
            return false;
        }
    }
    return true;
}

// The first entry `id` of an attribute with a sound entry table.
bool findEntry(const std::vector<uint8_t>& value, uint32_t id, EntryPlace& place) {
    if (!hasSoundEntryTable(value)) {
        return false;
    }
    const size_t count = be::load16(value.data() + kEntryCountOffset);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = value.data() + kEntriesOffset + 12 * i;
        if (be::load32(entry) == id) {
            place = EntryPlace{be::load32(entry + 4), be::load32(entry + 8)};
            return true;
        }
    }
    return false;
}

// The four bytes at `at` of entry `id`; false when the entry is shorter.
bool loadFromEntry(const std::vector<uint8_t>& value, uint32_t id, size_t at, uint32_t& out) {
    EntryPlace place;
    if (!findEntry(value, id, place) || place.length < at + 4) {
        return false;
    }
    out = be::load32(value.data() + place.offset + at);
    return true;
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
    if (isValid(existing)) {
        return existing;
    }
    std::vector<uint8_t> value = fresh();
    if (!hasSoundEntryTable(existing)) {
        return value;  // nothing in it can be trusted
    }
    // The filler, then every entry of the layout that the attribute has,
    // moved to its place here; an entry longer than its place is cut, a
    // shorter one (or one of length 0) leaves the rest as in a fresh one.
    std::copy(existing.begin() + 8, existing.begin() + 24, value.begin() + 8);
    for (const EntryDescriptor& entry : kEntries) {
        EntryPlace place;
        if (!findEntry(existing, entry.id, place) || place.length == 0) {
            continue;
        }
        const size_t length = std::min<size_t>(place.length, entry.length);
        const auto from = existing.begin() + static_cast<std::ptrdiff_t>(place.offset);
        std::copy(from, from + static_cast<std::ptrdiff_t>(length), value.begin() + entry.offset);
    }
    return value;
}

void NetatalkMetadata::setTypeCreator(std::vector<uint8_t>& value, uint32_t type,
                                      uint32_t creator) {
    value = startFrom(value);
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
    value = startFrom(value);
    be::store32(value.data() + kCreateDateOffset, create);
    be::store32(value.data() + kModifyDateOffset, modify);
    // The file's own access time is set to the modification time as well.
    be::store32(value.data() + kAccessDateOffset, modify);
    return true;
}

bool NetatalkMetadata::readTypeCreator(const std::vector<uint8_t>& value, uint32_t& type,
                                       uint32_t& creator) {
    return loadFromEntry(value, kFinderInfoId, 0, type) &&
           loadFromEntry(value, kFinderInfoId, 4, creator);
}

bool NetatalkMetadata::readDates(const std::vector<uint8_t>& value, int64_t& creation,
                                 int64_t& modification) {
    uint32_t create = 0;
    uint32_t modify = 0;
    if (!loadFromEntry(value, kDatesId, 0, create) ||
        !loadFromEntry(value, kDatesId, 4, modify)) {
        return false;
    }
    creation = fromAttributeDate(create);
    modification = fromAttributeDate(modify);
    return true;
}
