// One copy instruction: bytes of the installed table into the new table.
#pragma once

#include "sabun/SabunTypes.h"

class OldTagObject {
public:
    void setOldFontStruct(uint32_t src_offset, uint32_t src_length, uint32_t dst_offset);
    _oldFontStruct getOldFontStruct() const { return m_oldFontStruct; }

private:
    _oldFontStruct m_oldFontStruct;
};
