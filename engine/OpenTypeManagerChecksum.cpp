#include "engine/OpenTypeManager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/SfntView.h"
#include "engine/TableChecksum.h"
#include "base/PathTool.h"
#include "platform/Platform.h"

namespace {

constexpr size_t kCheckSumAdjustmentOffset = offsetof(_HeadTableBytes, checkSumAdjustment);
constexpr size_t kEntryChecksumOffset = offsetof(_TableDirectoryBytes, checksum);

}  // namespace

bool OpenTypeManager::findWriteTable(const char* tag, uint16_t numTables, uint32_t& offset,
                                     uint32_t& length, size_t& entryOffset) const {
    SfntView::Entry entry;
    if (!SfntView(m_pWriteData.data(), m_pWriteData.size()).findEntry(tag, numTables, entry)) {
        return false;
    }
    offset = entry.table.offset;
    length = entry.table.length;
    entryOffset = entry.recordOffset;
    return true;
}

int32_t OpenTypeManager::setCheckSumAdjustment(const std::string& fontPath, _sfntHeader header,
                                               UpdateProgressCallback callback, void* userData,
                                               int32_t count, int32_t index) {
    uint32_t offset = 0;
    uint32_t length = 0;
    size_t entryOffset = 0;
    uint32_t adjustment = 0;
    bool found = findWriteTable("head", header.numTables, offset, length, entryOffset);
    // The head table, summed over its rounded length, must lie inside the
    // image buffer (which holds the image and its zero pad to a word).
    if (found && (length < 12 ||
                  !be::fits(m_pWriteData.size(), offset, CommonTool::roundUp4(length)))) {
        found = false;
    }
    if (found) {
        uint8_t* image = m_pWriteData.data();
        be::store32(image + offset + kCheckSumAdjustmentOffset, 0);
        be::store32(image + entryOffset + kEntryChecksumOffset, TableChecksum::ofTable(image + offset, length));
        adjustment = TableChecksum::kWholeFontMagic - wholeFontSum(header.numTables);
    }

    const Message message2(MessageId::kChecksum, {PathTool::lastPathComponent(fontPath)});
    if (reportProgress(callback, userData, count, index, 75, fontPath, message2)) {
        return kUpdateStopped;
    }
    if (!found) {
        return kUpdateErrorFont;
    }
    be::store32(m_pWriteData.data() + offset + kCheckSumAdjustmentOffset, adjustment);
    return kUpdateOK;
}

uint32_t OpenTypeManager::wholeFontSum(uint16_t numTables) const {
    // The assembly laid every table out on a word boundary, clear of the
    // header, the directory and every other table, in a font that is zero
    // elsewhere, and each directory entry holds its table's sum over the
    // zero-padded words. The words of the font are therefore those of the
    // header and the directory and, once each, those of the tables: the sum
    // needs none of the tables' bytes, wherever they lie.
    const size_t directoryEnd = kSfntHeaderSize + kTableDirectoryEntrySize * size_t{numTables};
    const uint8_t* image = m_pWriteData.data();
    uint32_t sum = TableChecksum::ofTable(image, directoryEnd);
    for (size_t i = 0; i < numTables; ++i) {
        sum += be::load32(image + kSfntHeaderSize + kTableDirectoryEntrySize * i +
                          kEntryChecksumOffset);
    }
    return sum;
}

uint32_t OpenTypeManager::newFontPartialWord() const {
    uint8_t last[4] = {0, 0, 0, 0};
    size_t left = m_WriteLength % 4;
    // The last bytes of the runs, from the end.
    for (size_t k = m_WriteRuns.size(); k > 0 && left > 0; --k) {
        const Platform::ByteRun& run = m_WriteRuns[k - 1];
        const size_t take = std::min(left, run.length);
        std::memcpy(last + left - take, run.data + run.length - take, take);
        left -= take;
    }
    return be::load32(last);
}

uint32_t OpenTypeManager::writtenFileVerifySum() const {
    // After the adjustment the whole font, padded to a word, sums to the
    // magic number; the verification leaves out a last partial word.
    return TableChecksum::kWholeFontMagic - newFontPartialWord();
}

bool OpenTypeManager::compareFontData(const std::string& path, uint32_t expected) const {
    std::vector<uint8_t> bytes;
    if (!m_pPlatform->readFile(path, bytes) || bytes.empty()) {
        return false;
    }
    return TableChecksum::ofWholeWords(bytes.data(), bytes.size()) == expected;
}
