// One table of a loaded font image, and its rebuilt form for the new font.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "engine/OpenTypeObj.h"
#include "engine/TableSumIndex.h"
#include "engine/OpenTypeTypes.h"
#include "platform/Platform.h"

class SabunTagObject;

class TagObj : public OpenTypeObj {
public:
    static constexpr int32_t kObjectType = 2;

    TagObj();

    // Fills the record from the 16-byte directory entry at `entry`; the
    // table's data are at `image` + offset. The image holds `imageLength`
    // bytes and outlives the record; the caller has checked that the entry
    // and the table lie inside it.
    void CreateTagObject(int32_t kind, const uint8_t* entry, const uint8_t* image,
                         size_t imageLength);

    // Builds the new table from the installed one and the sabun record at
    // `destination`, its place in the new image: `room` zero bytes, the new
    // length rounded up to a word. Copies, then inserts, each in file order,
    // land there exactly as into a zero-filled table of its own; the pad
    // past the new length is zeroed again afterwards, and the new entry's
    // checksum is the sum of those words. False when the record does not
    // fit this table (unchanged table of another length, or an instruction
    // outside the installed image or the new table); what was written then
    // stays in the image, which the caller discards.
    bool createUpdateTagObject(const SabunTagObject& record, uint8_t* destination, size_t room);

    // Takes the new table's entry as createUpdateTagObject does, without
    // building the table: its bytes are left where they lie (the installed
    // table, the runs of the installed font and of the sabun file) and
    // appended to `pieces` in table order. Works for an unchanged table and
    // for one whose instructions write every byte of it once, in runs that
    // neither overlap nor reach into its pad (what the maker writes); false
    // for any other record, which is then built with createUpdateTagObject.
    // An unchanged table other than head keeps its installed checksum when
    // `bChecksumVerified` says the load found the table to sum to it; the
    // runs of a changed table are summed where they lie.
    bool gatherUpdateTagObject(const SabunTagObject& record, bool bChecksumVerified,
                               std::vector<Platform::ByteRun>& pieces);

    // For a record that carries instructions: whether each one lies inside
    // its bounds (a copy's source inside the installed image from this
    // table on, every destination inside the new length rounded up to a
    // word). With `bCoversWhole`, also tells whether together they write
    // every byte of the new length. Reads the record only.
    bool instructionsFit(const SabunTagObject& record, bool* bCoversWhole) const;

    // The installed table's checksum (head with checkSumAdjustment read as
    // zero), taken in the pass that indexes its bytes for the sums of the
    // runs a new table copies out of it.
    uint32_t indexInstalledTable();

    _TableList getTableList() const { return m_TableList; }
    _TableList getNewTableList() const { return m_NewTblLst; }
    int32_t getTableNum() const { return m_TableNum; }
    bool hasNewUpdateData() const { return m_bRebuilt; }
    // Copies the tag and its terminating zero into `destination` (5 bytes).
    void getTagName(char* destination) const;
    const char* tagName() const { return m_TagName; }
    const uint8_t* getTopDataAddress() const { return m_TopDataAddress; }
    int32_t getByte4Length() const { return m_byte4length; }

private:
    _TableList m_TableList;
    char m_TagName[5] = {0, 0, 0, 0, 0};
    int32_t m_byte4length = 0;
    const uint8_t* m_TableAddress = nullptr;
    const uint8_t* m_TopDataAddress = nullptr;
    _TableList m_NewTblLst;
    int32_t m_TableNum = 0;
    int32_t m_WriteNum = 0;
    // Bytes of the image from m_TopDataAddress to its end.
    size_t m_bytesToImageEnd = 0;
    bool m_bRebuilt = false;
    // The installed table's sums by block (built by indexInstalledTable).
    TableSumIndex m_SumIndex;
};
