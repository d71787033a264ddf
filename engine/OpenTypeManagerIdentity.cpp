#include <climits>
#include <cstring>

#include "base/ByteOrder.h"
#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"

namespace {

constexpr size_t kHeadReadLength = 54;
constexpr size_t kFontRevisionOffset = 4;
constexpr size_t kNameHeaderSize = 6;
constexpr size_t kNameRecordSize = 12;
constexpr size_t kNameBufferSize = 255;
constexpr uint16_t kMaxNameLength = 254;

}  // namespace

bool OpenTypeManager::checkOpenTypeVersion(const std::string& path,
                                           const UpdateSourceEntry& entry) const {
    // The candidate image belongs to this call and goes with it.
    std::vector<uint8_t> image;
    if (!Platform::instance().readFile(path, image)) {
        return false;
    }
    const size_t length = image.size() - 1;
    if (length > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    _sfntHeader header;
    if (!checkOpenTypeHeader(image.data(), static_cast<int32_t>(length), header)) {
        return false;
    }
    if (!be::fits(length, kSfntHeaderSize, kTableDirectoryEntrySize * size_t{header.numTables})) {
        return false;
    }
    const uint8_t* directory = image.data() + kSfntHeaderSize;

    bool bHead = false;
    for (size_t i = 0; i < header.numTables && !bHead; ++i) {
        bHead = checkHeadTbleVersion(directory + kTableDirectoryEntrySize * i, image.data(), length,
                                     entry);
    }
    if (!bHead) {
        return false;
    }
    // The name pass starts again at the first record.
    for (size_t i = 0; i < header.numTables; ++i) {
        if (checknameTblFontName(directory + kTableDirectoryEntrySize * i, image.data(), length,
                                 entry)) {
            return true;
        }
    }
    return false;
}

bool OpenTypeManager::checkHeadTbleVersion(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    if (std::memcmp(record, "head", 4) != 0) {
        return false;
    }
    const uint32_t offset = be::load32(record + 8);
    if (!be::fits(length, offset, kHeadReadLength)) {
        return false;
    }
    const uint32_t fontRevision = be::load32(image + offset + kFontRevisionOffset);
    return fontRevision <= entry.version.value_or(0);
}

bool OpenTypeManager::checknameTblFontName(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    if (std::memcmp(record, "name", 4) != 0) {
        return false;
    }
    // 32-bit offsets plus 16-bit fields cannot wrap a 64-bit size_t.
    static_assert(sizeof(size_t) >= 8);
    const size_t table = be::load32(record + 8);
    uint16_t count = 0;
    uint16_t stringOffset = 0;
    if (!be::read16(image, length, table + 2, count) ||
        !be::read16(image, length, table + 4, stringOffset) ||
        !be::fits(length, table + kNameHeaderSize, kNameRecordSize * size_t{count})) {
        return false;
    }
    for (size_t j = 0; j < count; ++j) {
        const uint8_t* name = image + table + kNameHeaderSize + kNameRecordSize * j;
        if (be::load16(name) != 1 || be::load16(name + 2) != 0 || be::load16(name + 4) != 0 ||
            be::load16(name + 6) != 4) {
            continue;
        }
        // Only the first Macintosh Roman English full name decides.
        const uint16_t nameLength = be::load16(name + 8);
        size_t start = 0;
        if (nameLength > kMaxNameLength ||
            !be::add(table + stringOffset, be::load16(name + 10), start) ||
            !be::fits(length, start, nameLength)) {
            return false;
        }
        char buffer[kNameBufferSize] = {};
        std::memcpy(buffer, image + start, nameLength);
        const std::optional<std::string> text =
            TextCodec::stringWithUTF8String(std::string_view(buffer, sizeof buffer));
        if (!text || !entry.fontname) {
            return false;
        }
        return *text == *entry.fontname;
    }
    return false;
}
