#include "engine/TagObj.h"

#include <cstring>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/SfntView.h"
#include "sabun/SabunTagObject.h"

TagObj::TagObj() {
    m_ObjectType = kObjectType;
}

void TagObj::CreateTagObject(int32_t kind, const uint8_t* entry, const uint8_t* image,
                             size_t imageLength) {
    m_ObjectType = kind;
    std::memcpy(m_TagName, entry, 4);
    m_TagName[4] = 0;
    m_TableList = SfntView::decodeEntry(entry);
    m_TableAddress = entry;
    m_TopDataAddress = image + m_TableList.offset;
    m_bytesToImageEnd = imageLength - m_TableList.offset;
    m_byte4length = static_cast<int32_t>(CommonTool::roundUp4(m_TableList.length));
}

void TagObj::getTagName(char* destination) const {
    std::memcpy(destination, m_TagName, sizeof m_TagName);
}

bool TagObj::createUpdateTagObject(const SabunTagObject& record, uint8_t* destination,
                                   size_t room) {
    m_bRebuilt = false;

    const _UPDATE_TAG_TABLE table = record.getUpdateTagTable();
    m_TableNum = table.tablePos;
    m_WriteNum = table.dataPos;

    // The table's room is its length rounded up to a word, held as a signed
    // 32-bit number.
    if (table.up_datalength > static_cast<uint32_t>(INT32_MAX - 3) ||
        room != CommonTool::roundUp4(table.up_datalength)) {
        return false;
    }
    m_byte4length = static_cast<int32_t>(room);
    uint8_t* out = destination;

    if (record.isUpdateFlag()) {
        const int32_t copies = record.getOldCopyArraySize();
        for (int32_t i = 0; i < copies; ++i) {
            const _oldFontStruct copy = record.getOldTagObject(i).getOldFontStruct();
            // Source inside the installed image, destination inside the new table.
            if (!be::fits(m_bytesToImageEnd, copy.src_offset, copy.src_length) ||
                !be::fits(room, copy.dst_offset, copy.src_length)) {
                return false;
            }
            if (copy.src_length > 0) {
                std::memcpy(out + copy.dst_offset, m_TopDataAddress + copy.src_offset,
                            copy.src_length);
            }
        }
        const int32_t inserts = record.getNewCopyArraySize();
        for (int32_t i = 0; i < inserts; ++i) {
            const NewTagObject& insert = record.getNewTagObject(i);
            const _newFontStruct head = insert.getNewStructFont();
            if (!be::fits(room, head.offset, head.length)) {
                return false;
            }
            if (head.length > 0) {
                std::memcpy(out + head.offset, insert.getData(), head.length);
            }
        }
        // An instruction may have written into the pad past the table's end;
        // the table as written to the font stops at up_datalength, so the pad
        // is zero in the image and in the checksum.
        if (room > table.up_datalength) {
            std::memset(out + table.up_datalength, 0, room - table.up_datalength);
        }
        m_NewTblLst.checksum = CommonTool::calcTableCheckSum(out, table.up_datalength);
        m_NewTblLst.length = table.up_datalength;
    } else {
        if (table.up_datalength != m_TableList.length ||
            !be::fits(m_bytesToImageEnd, 0, m_TableList.length)) {
            return false;
        }
        // One pass: the bytes are summed as they are copied.
        m_NewTblLst.checksum = CommonTool::copyTableWithCheckSum(out, m_TopDataAddress,
                                                                 m_TableList.length);
        m_NewTblLst.length = m_TableList.length;
    }
    std::memcpy(m_NewTblLst.tag, m_TableList.tag, 4);
    m_NewTblLst.offset = table.up_dataOffset;
    m_bRebuilt = true;
    return true;
}
