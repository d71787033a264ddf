/*
 * Carries a font's serial number from the installed font into the newly assembled one. Loading a
 * font also copies the serial out of its name table into m_SerialNumber, and a font without a
 * usable serial fails the load. Once the new image is in m_pWriteData, changeSerialNumber writes
 * that serial over the image's own serial records and renews the table's directory checksum. This
 * must happen before setCheckSumAdjustment, which builds the whole-font sum from the directory
 * checksums.
 */
#include "engine/OpenTypeManager.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/MacintoshNameRecord.h"
#include "engine/TableChecksum.h"
#include "engine/SfntView.h"
#include "base/PathTool.h"
#include "platform/TextCodec.h"

namespace {

constexpr uint16_t kNameIdSerial = MacintoshNameRecord::kNameIdSerialNumber;
// One byte less than the buffer, so a serial of the greatest length still ends in a zero.
constexpr size_t kMaxSerialLength = OpenTypeManager::kSerialNumberSize - 1;

}  // namespace

int32_t OpenTypeManager::loadInstalledFont(const std::string& path,
                                           UpdateProgressCallback callback, void* userData,
                                           int32_t count, int32_t index) {
    return readSerialNumberAfterLoad(loadOpenTypeDiff(path, callback, userData, count, index));
}

// The update job loads through this overload, so the font read is the very file it opened and
// later checks before the rename.
int32_t OpenTypeManager::loadInstalledFont(const Platform::FileHandle& file, const std::string& path,
                                           UpdateProgressCallback callback, void* userData,
                                           int32_t count, int32_t index) {
    return readSerialNumberAfterLoad(
        loadOpenTypeDiff(file, path, callback, userData, count, index));
}

int32_t OpenTypeManager::readSerialNumberAfterLoad(int32_t loadResult) {
    if (loadResult != kUpdateOK) {
        return loadResult;
    }
    // getSerialNumber copies the string without a terminator; clearing first supplies it and drops
    // the tail of a longer earlier serial.
    m_SerialNumber.fill(0);
    if (!getSerialNumber(m_SerialNumber)) {
        m_LoadReason = LoadReason::kNoSerialNumber;
        return loadEnded(kUpdateErrorFont, m_Failure.path);
    }
    return kUpdateOK;
}

// The first Macintosh Roman English serial record decides: if its string is too long or outside
// the table, the lookup fails without trying later records. An empty string counts as found.
bool OpenTypeManager::getSerialNumber(SerialNumber& destination) const {
    const TagObj* nameTable = getTagObjectName("name");
    if (nameTable == nullptr) {
        return false;
    }
    // The load made sure the table lies inside the image.
    const SfntNameRecords names(nameTable->getTopDataAddress(), nameTable->getTableList().length);
    // A record past the end of the table ends the walk: no serial number.
    for (const SfntNameRecord& record : names) {
        if (!MacintoshNameRecord::isRomanEnglish(record, kNameIdSerial)) {
            continue;
        }
        const uint8_t* string = names.string(record);
        if (string == nullptr || record.length > kMaxSerialLength) {
            return false;
        }
        if (record.length > 0) {
            std::memcpy(destination.data(), string, record.length);
        }
        return true;
    }
    return false;
}

// Strings are overwritten in place and record lengths stay as they are, so no offset moves. An
// error may come after earlier records were rewritten, with the checksum not yet renewed.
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
    const SfntNameRecords names(table, tableLength);

    const Message message2(MessageId::kSerial, {PathTool::lastPathComponent(fontPath)});
    if (reportProgress(callback, userData, count, index, 65, fontPath, message2)) {
        return kUpdateStopped;
    }

    const std::string_view serial(m_SerialNumber.data(),
                                  strnlen(m_SerialNumber.data(), m_SerialNumber.size()));
    std::optional<std::u16string> utf16;  // converted once, on the first record that needs it

    for (const SfntNameRecord& record : names) {
        if (record.nameID != kNameIdSerial) {
            continue;
        }
        if (!names.stringInside(record)) {
            return kUpdateErrorSerial;
        }
        uint8_t* slot = table + record.stringStart;
        if (record.platformID == MacintoshNameRecord::kPlatformMacintosh) {
            if (record.length < serial.size()) {
                return kUpdateErrorSerial;
            }
            // Zeros fill what a shorter serial leaves: 10 bytes in a 12-byte record end in two
            // zeros.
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
        // UTF-16 never needs more units than UTF-8 has bytes, so the room tested above suffices: a
        // 10-byte serial requires 20 bytes and yields at most 10 units.
        for (size_t k = 0; k < utf16->size(); ++k) {
            be::store16(slot + 2 * k, static_cast<uint16_t>((*utf16)[k]));
        }
    }

    // The walk ends quietly at a record past the table's end; this keeps a cut-short walk from
    // passing as complete.
    if (!names.allInside()) {
        return kUpdateErrorSerial;
    }
    be::store32(m_pWriteData.data() + entryOffset + offsetof(_TableDirectoryBytes, checksum),
                TableChecksum::ofTable(table, tableLength));
    return kUpdateOK;
}
