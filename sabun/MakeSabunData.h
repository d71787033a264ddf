// One sabun file: header, tag records and their instruction blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sabun/SabunTagObject.h"
#include "sabun/SabunTypes.h"

class MakeSabunData {
public:
    // Quick header check: the file holds at least 40 bytes starting with
    // "SBDF". Copies the 32-byte font name field into `name` (no terminator
    // added) and stores the revision. Outputs untouched on false.
    static bool checkSabunData(const std::string& path, char* name, uint32_t& version);

    // Loads the whole file. One object loads one file.
    bool loadSabunData(const std::string& path);
    // The same from bytes already in memory (the tools check a file before
    // writing it).
    bool loadSabunBytes(const uint8_t* bytes, size_t length);

    _UPDATE_HEADER getUpdateHeader() const { return m_UpdateHeader; }
    // The first record, in file order, whose tablePos equals `position`.
    const SabunTagObject* getSabunTagTableNum(int32_t position) const;
    int32_t recordCount() const { return static_cast<int32_t>(m_SabunTagArray.size()); }
    const SabunTagObject& recordAt(int32_t index) const { return *m_SabunTagArray[static_cast<size_t>(index)]; }

    // Frees the insert data of every record once the new tables are built:
    // the engine then holds only the installed image, the rebuilt tables and
    // the new image.
    void releaseInsertData();

private:
    bool parse();
    bool parseAndRelease();

    std::vector<uint8_t> m_pReadData;
    int32_t m_fileLength = 0;
    _UPDATE_HEADER m_UpdateHeader;
    std::vector<std::unique_ptr<SabunTagObject>> m_SabunTagArray;
};
