// One insert instruction: new bytes carried in the sabun file.
#pragma once

#include <vector>

#include "sabun/SabunTypes.h"

class NewTagObject {
public:
    // Copies `length` bytes from `data` into the instruction's own buffer.
    // False when the memory for them cannot be had.
    bool setNewStructFont(uint32_t offset, uint32_t length, const uint8_t* data);
    _newFontStruct getNewStructFont() const { return m_NewFontStruct; }
    const uint8_t* getData() const { return m_pData.data(); }
    // Frees the data bytes once the table they make has been built; the
    // instruction's offset and length stay.
    void releaseData() {
        m_pData.clear();
        m_pData.shrink_to_fit();
    }

private:
    _newFontStruct m_NewFontStruct;
    std::vector<uint8_t> m_pData;
};
