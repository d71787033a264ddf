#include "sabun/SabunTagObject.h"

#include <cstring>
#include <new>

#include "base/ByteOrder.h"

void SabunTagObject::setTagTableData(const char* name, uint8_t tablePos, uint8_t dataPos,
                                     uint32_t sabunOffset, uint32_t up_datalength,
                                     uint32_t up_dataOffset) {
    std::memcpy(m_UpdateTabTable.name, name, 4);
    m_UpdateTabTable.tablePos = tablePos;
    m_UpdateTabTable.dataPos = dataPos;
    m_UpdateTabTable.sabunOffset = sabunOffset;
    m_UpdateTabTable.up_datalength = up_datalength;
    m_UpdateTabTable.up_dataOffset = up_dataOffset;
    std::memcpy(m_TagName, name, 4);
    m_TagName[4] = 0;
}

void SabunTagObject::getTagName(char* destination) const {
    // Copies all 5 bytes, so the terminating zero goes along with the tag.
    std::memcpy(destination, m_TagName, sizeof m_TagName);
}

bool SabunTagObject::setOldNewData(const uint8_t* block, size_t length) {
    m_bUpdateFlag = true;
    try {
        uint32_t copyCount = 0;
        if (!be::read32(block, length, 0, copyCount)) {
            return false;
        }
        size_t copyBytes = 0;
        if (!be::mul(copyCount, kSabunCopySize, copyBytes) ||
            !be::fits(length, kSabunCountSize, copyBytes)) {
            return false;
        }
        m_oldCopyArray.reserve(copyCount);
        for (uint32_t j = 0; j < copyCount; ++j) {
            const uint8_t* p = block + kSabunCountSize + kSabunCopySize * j;
            auto copy = std::make_unique<OldTagObject>();
            copy->setOldFontStruct(be::load32(p + sabunfile::kCopySrcOffset),
                                   be::load32(p + sabunfile::kCopySrcLength),
                                   be::load32(p + sabunfile::kCopyDstOffset));
            m_oldCopyArray.push_back(std::move(copy));
        }

        size_t pos = kSabunCountSize + copyBytes;
        uint32_t insertCount = 0;
        if (!be::read32(block, length, pos, insertCount)) {
            return false;
        }
        pos += kSabunCountSize;
        // Each insert needs at least its 8-byte head: a count that cannot fit
        // is refused before anything is reserved for it.
        if (insertCount > (length - pos) / kSabunInsertHeadSize) {
            return false;
        }
        m_newCopyArray.reserve(insertCount);
        for (uint32_t k = 0; k < insertCount; ++k) {
            if (!be::fits(length, pos, kSabunInsertHeadSize)) {
                return false;
            }
            const uint32_t offset = be::load32(block + pos + sabunfile::kInsertOffset);
            const uint32_t dataLength = be::load32(block + pos + sabunfile::kInsertLength);
            pos += kSabunInsertHeadSize;
            if (!be::fits(length, pos, dataLength)) {
                return false;
            }
            auto insert = std::make_unique<NewTagObject>();
            insert->setNewStructFont(offset, dataLength, block + pos);
            m_newCopyArray.push_back(std::move(insert));
            pos += dataLength;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void SabunTagObject::releaseInsertData() {
    for (auto& insert : m_newCopyArray) {
        insert->releaseData();
    }
}
