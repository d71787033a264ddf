// One sabun tag record: where a table goes in the new font and, when it
// changes, the copy and insert instructions that make it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sabun/NewTagObject.h"
#include "sabun/OldTagObject.h"
#include "sabun/SabunTypes.h"

class SabunTagObject {
public:
    void setTagTableData(const char* name, uint8_t tablePos, uint8_t dataPos,
                         uint32_t sabunOffset, uint32_t up_datalength, uint32_t up_dataOffset);
    // Parses the instruction block that starts at `block` and runs to the
    // end of the file (`length` bytes). False at the first count or
    // instruction that does not fit.
    bool setOldNewData(const uint8_t* block, size_t length);

    _UPDATE_TAG_TABLE getUpdateTagTable() const { return m_UpdateTabTable; }
    // Writes the tag and a terminating zero into `destination` (5 bytes).
    void getTagName(char* destination) const;
    bool isUpdateFlag() const { return m_bUpdateFlag; }
    int32_t getOldCopyArraySize() const { return static_cast<int32_t>(m_oldCopyArray.size()); }
    const OldTagObject& getOldTagObject(int32_t index) const { return *m_oldCopyArray[static_cast<size_t>(index)]; }
    int32_t getNewCopyArraySize() const { return static_cast<int32_t>(m_newCopyArray.size()); }
    const NewTagObject& getNewTagObject(int32_t index) const { return *m_newCopyArray[static_cast<size_t>(index)]; }

    // Frees the data bytes of every insert instruction.
    void releaseInsertData();

private:
    _UPDATE_TAG_TABLE m_UpdateTabTable;
    char m_TagName[5] = {0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<OldTagObject>> m_oldCopyArray;
    std::vector<std::unique_ptr<NewTagObject>> m_newCopyArray;
    bool m_bUpdateFlag = false;
};
