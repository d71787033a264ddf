#include "engine/OpenTypeManager.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "platform/TextCodec.h"

namespace {

constexpr uint16_t kNameIdSerial = 13;
constexpr uint16_t kPlatformMacintosh = 1;
constexpr size_t kNameHeaderSize = 6;
constexpr size_t kNameRecordSize = 12;
constexpr size_t kMaxSerialLength = OpenTypeManager::kSerialNumberSize - 1;
constexpr const char* kMessageSerial = "%@のファイルにシリアルナンバーを書き込んでいます。";

struct NameRecord {
    uint16_t platformID;
    uint16_t encodingID;
    uint16_t languageID;
    uint16_t nameID;
    uint16_t length;
    uint16_t offset;
};

NameRecord decodeRecord(const uint8_t* p) {
    return NameRecord{be::load16(p),     be::load16(p + 2), be::load16(p + 4),
                      be::load16(p + 6), be::load16(p + 8), be::load16(p + 10)};
}

}  // namespace

int32_t OpenTypeManager::loadInstalledFont(const std::string& path,
                                           UpdateProgressCallback callback, void* userData,
                                           int32_t count, int32_t index) {
    const int32_t result = loadOpenTypeDiff(path, callback, userData, count, index);
    if (result != kUpdateOK) {
        return result;
    }
    m_SerialNumber.fill(0);
    return getSerialNumber(m_SerialNumber) ? kUpdateOK : kUpdateErrorFont;
}

bool OpenTypeManager::getSerialNumber(SerialNumber& destination) const {
    const TagObj* nameTable = getTagObjectName("name");
    if (nameTable == nullptr) {
        return false;
    }
    // The load made sure the table lies inside the image.
    const _TableList entry = nameTable->getTableList();
    const uint8_t* table = nameTable->getTopDataAddress();
    const size_t tableLength = entry.length;

    uint16_t count = 0;
    uint16_t stringOffset = 0;
    if (!be::read16(table, tableLength, 2, count) ||
        !be::read16(table, tableLength, 4, stringOffset)) {
        return false;
    }
    for (size_t j = 0; j < count; ++j) {
        const size_t at = kNameHeaderSize + kNameRecordSize * j;
        if (!be::fits(tableLength, at, kNameRecordSize)) {
            return false;
        }
        const NameRecord record = decodeRecord(table + at);
        if (record.platformID != kPlatformMacintosh || record.encodingID != 0 ||
            record.languageID != 0 || record.nameID != kNameIdSerial) {
            continue;
        }
        const size_t start = size_t{stringOffset} + record.offset;
        if (!be::fits(tableLength, start, record.length) || record.length > kMaxSerialLength) {
            return false;
        }
        if (record.length > 0) {
            std::memcpy(destination.data(), table + start, record.length);
        }
        return true;
    }
    return false;
}

int32_t OpenTypeManager::changeSerialNumber(const std::string& fontPath, _sfntHeader header,
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    uint32_t tableOffset = 0;
    uint32_t tableLength = 0;
    size_t entryOffset = 0;
    // The table, summed over its rounded length, must lie inside the image buffer.
    if (!findWriteTable("name", header.numTables, tableOffset, tableLength, entryOffset) ||
        tableLength < kNameHeaderSize ||
        !be::fits(m_pWriteData.size(), tableOffset, CommonTool::roundUp4(tableLength))) {
        return kUpdateErrorFont;
    }
    uint8_t* table = m_pWriteData.data() + tableOffset;
    const uint16_t recordCount = be::load16(table + 2);
    const uint16_t stringOffset = be::load16(table + 4);

    const std::string message2 =
        TextFormat::format(kMessageSerial, {PathTool::lastPathComponent(fontPath)});
    if (reportProgress(callback, userData, count, index, 65, fontPath, message2)) {
        return kUpdateStopped;
    }

    const std::string_view serial(m_SerialNumber.data(),
                                  strnlen(m_SerialNumber.data(), m_SerialNumber.size()));
    std::optional<std::u16string> utf16;  // converted once, on the first record that needs it

    for (size_t j = 0; j < recordCount; ++j) {
        const size_t at = kNameHeaderSize + kNameRecordSize * j;
        if (!be::fits(tableLength, at, kNameRecordSize)) {
            return kUpdateErrorSerial;
        }
        const NameRecord record = decodeRecord(table + at);
        if (record.nameID != kNameIdSerial) {
            continue;
        }
        const size_t start = size_t{stringOffset} + record.offset;
        if (!be::fits(tableLength, start, record.length)) {
            return kUpdateErrorSerial;
        }
        uint8_t* slot = table + start;
        if (record.platformID == kPlatformMacintosh) {
            if (record.length < serial.size()) {
                return kUpdateErrorSerial;
            }
            std::memset(slot, 0, record.length);
            if (!serial.empty()) {
                std::memcpy(slot, serial.data(), serial.size());
            }
            continue;
        }
        // Room is asked for twice the UTF-8 length, whatever the UTF-16 form takes.
        if (record.length < 2 * serial.size()) {
            return kUpdateErrorSerial;
        }
        if (!utf16) {
            utf16 = TextCodec::utf8ToUtf16(serial);
            if (!utf16) {
                return kUpdateErrorSerial;
            }
        }
        std::memset(slot, 0, record.length);
        for (size_t k = 0; k < utf16->size(); ++k) {
            be::store16(slot + 2 * k, static_cast<uint16_t>((*utf16)[k]));
        }
    }

    be::store32(m_pWriteData.data() + entryOffset + 4,
                CommonTool::calcTableCheckSum(table, tableLength));
    return kUpdateOK;
}
