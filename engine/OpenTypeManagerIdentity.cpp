#include <climits>
#include <cstring>

#include "base/ByteOrder.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"

namespace {

constexpr size_t kHeadReadLength = 54;
constexpr size_t kFontRevisionOffset = 4;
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
    const size_t length = Platform::readFileLength(image);
    if (length > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    _sfntHeader header;
    if (!checkOpenTypeHeader(image.data(), static_cast<int32_t>(length), header)) {
        return false;
    }
    const SfntView view(image.data(), length);
    if (!view.hasDirectory()) {
        return false;
    }

    bool bHead = false;
    for (size_t i = 0; i < header.numTables && !bHead; ++i) {
        bHead = checkHeadTbleVersion(view.entryRecord(i), image.data(), length, entry);
    }
    if (!bHead) {
        return false;
    }
    // The name pass starts again at the first record.
    for (size_t i = 0; i < header.numTables; ++i) {
        if (checknameTblFontName(view.entryRecord(i), image.data(), length, entry)) {
            return true;
        }
    }
    return false;
}

bool OpenTypeManager::checkHeadTbleVersion(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "head", 4) != 0) {
        return false;
    }
    const uint32_t offset = table.offset;
    if (!be::fits(length, offset, kHeadReadLength)) {
        return false;
    }
    const uint32_t fontRevision = be::load32(image + offset + kFontRevisionOffset);
    return fontRevision <= entry.version.value_or(0);
}

bool OpenTypeManager::checknameTblFontName(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "name", 4) != 0 || table.offset > length) {
        return false;
    }
    // The naming table is bounded by the file, not by its directory length.
    const SfntNameRecords names(image + table.offset, length - table.offset);
    if (!names.hasHeader() || !names.allInside()) {
        return false;
    }
    for (const SfntNameRecord& name : names) {
        if (name.platformID != 1 || name.encodingID != 0 || name.languageID != 0 ||
            name.nameID != 4) {
            continue;
        }
        // Only the first Macintosh Roman English full name decides.
        const uint8_t* string = names.string(name);
        if (name.length > kMaxNameLength || string == nullptr) {
            return false;
        }
        char buffer[kNameBufferSize] = {};
        std::memcpy(buffer, string, name.length);
        const std::optional<std::string> text =
            TextCodec::stringWithUTF8String(std::string_view(buffer, sizeof buffer));
        if (!text || !entry.fontname) {
            return false;
        }
        return *text == *entry.fontname;
    }
    return false;
}
