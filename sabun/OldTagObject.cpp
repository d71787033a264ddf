#include "sabun/OldTagObject.h"

void OldTagObject::setOldFontStruct(uint32_t src_offset, uint32_t src_length,
                                    uint32_t dst_offset) {
    m_oldFontStruct.src_offset = src_offset;
    m_oldFontStruct.src_length = src_length;
    m_oldFontStruct.dst_offset = dst_offset;
}
