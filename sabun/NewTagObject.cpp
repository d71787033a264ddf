#include "sabun/NewTagObject.h"

#include <cstring>

#include "platform/Platform.h"

bool NewTagObject::setNewStructFont(uint32_t offset, uint32_t length, const uint8_t* data) {
    m_NewFontStruct.offset = offset;
    m_NewFontStruct.length = length;
    if (!Platform::instance().allocateBuffer(m_pData, length)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(m_pData.data(), data, length);
    }
    return true;
}
