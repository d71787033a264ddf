// One sabun file: header, tag records and their instruction blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Cause.h"
#include "platform/MemoryBlock.h"
#include "sabun/SabunTagObject.h"
#include "sabun/SabunTypes.h"

class MakeSabunData {
public:
    // Why the last load returned false: the first rule the file broke.
    enum class Reason {
        kNotLoaded,           // no load has run
        kLoaded,              // the last load returned true
        kUnreadable,          // the file cannot be read
        kEmpty,               // the read gave no bytes
        kTooLong,             // longer than a signed 32-bit length
        kOutOfMemory,         // the records and instructions could not be held
        kShortHeader,         // shorter than the 53-byte header
        kRecordOutside,       // a sabun tag record runs past the end of the file
        kBlockOffsetOutside,  // a record's sabunOffset is at or past the end of the file
        kBlockOutside,        // a count or an instruction of a block runs past the end
    };

    // Quick header check: the file holds at least 40 bytes starting with
    // "SBDF". Copies the 32-byte font name field into `name` (no terminator
    // added) and stores the revision. Outputs untouched on false.
    static bool checkSabunData(const std::string& path, char* name, uint32_t& version);

    // Loads the whole file. One object loads one file.
    bool loadSabunData(const std::string& path);
    // The same from bytes already in memory (the tools check a file before
    // writing it).
    bool loadSabunBytes(const uint8_t* bytes, size_t length);

    Reason getLoadReason() const { return m_LoadReason; }
    // Why the last load could not read the file (Reason::kUnreadable): the
    // platform's cause; none otherwise.
    const Cause& getReadCause() const { return m_ReadCause; }
    // The record the failure lies in (the record that runs past the end, or
    // the one whose instruction block does); -1 for the other reasons.
    int32_t getFailedRecord() const { return m_FailedRecord; }
    // A short English text of a reason, for the tools.
    static const char* reasonName(Reason reason);

    // The loaded file's length in bytes.
    size_t fileLength() const { return static_cast<size_t>(m_fileLength); }
    _UPDATE_HEADER getUpdateHeader() const { return m_UpdateHeader; }
    // The first record, in file order, whose tablePos equals `position`.
    const SabunTagObject* getSabunTagTableNum(int32_t position) const;
    int32_t recordCount() const { return static_cast<int32_t>(m_SabunTagArray.size()); }
    const SabunTagObject& recordAt(int32_t index) const { return *m_SabunTagArray[static_cast<size_t>(index)]; }

    // Frees the file's bytes, and with them the insert data of every record
    // (which lie in them), once the new tables are built.
    void releaseInsertData();

private:
    Reason parse();
    bool parseAll();
    bool fail(Reason reason);

    // The file's bytes (mapped where the platform may); the insert
    // instructions' data lie in them.
    MemoryBlock m_pReadData;
    int32_t m_fileLength = 0;
    _UPDATE_HEADER m_UpdateHeader;
    std::vector<std::unique_ptr<SabunTagObject>> m_SabunTagArray;
    Reason m_LoadReason = Reason::kNotLoaded;
    Cause m_ReadCause;
    int32_t m_FailedRecord = -1;
};
