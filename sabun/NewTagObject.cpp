/*
 * Stores one insert instruction, borrowing its data pointer without copying.
 */
#include "sabun/NewTagObject.h"

void NewTagObject::setNewStructFont(uint32_t offset, uint32_t length, const uint8_t* data) {
    m_NewFontStruct.offset = offset;
    m_NewFontStruct.length = length;
    m_pData = data;
}
