// One insert instruction: new bytes carried in the sabun file.
#pragma once

#include "sabun/SabunTypes.h"

class NewTagObject {
public:
    // Takes the instruction; its `length` data bytes stay where they are, in
    // the file bytes of the MakeSabunData that owns this instruction.
    void setNewStructFont(uint32_t offset, uint32_t length, const uint8_t* data);
    _newFontStruct getNewStructFont() const { return m_NewFontStruct; }
    // The data bytes; nullptr once the file bytes are released.
    const uint8_t* getData() const { return m_pData; }
    // Forgets the data bytes before the file bytes go; the instruction's
    // offset and length stay.
    void releaseData() { m_pData = nullptr; }

private:
    _newFontStruct m_NewFontStruct;
    const uint8_t* m_pData = nullptr;
};
