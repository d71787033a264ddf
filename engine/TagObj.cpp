#include "engine/TagObj.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/TableChecksum.h"
#include "engine/SfntView.h"
#include "sabun/SabunTagObject.h"

namespace {

// One instruction's bytes and where they go in the new table.
struct Run {
    uint32_t at;
    uint32_t length;
    const uint8_t* source;
    // For a copy, the offset of its source in the installed table.
    std::optional<uint32_t> from = std::nullopt;
};

// Writes the runs into the table (`room` zero bytes at `out`, the new
// `length` rounded up) and returns its checksum. Runs that stay inside the
// length and do not overlap (what the maker writes) are summed as they are
// copied, in any order; otherwise they are written in their order, the later
// winning, the pad zeroed again, and the table summed afterwards.
uint32_t buildFromRuns(const std::vector<Run>& runs, uint8_t* out, uint32_t length, size_t room) {
    std::vector<Run> sorted;
    bool bDisjoint = true;
    try {
        sorted = runs;
    } catch (const std::bad_alloc&) {
        bDisjoint = false;
    }
    std::erase_if(sorted, [](const Run& run) { return run.length == 0; });
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
    for (size_t i = 0; bDisjoint && i < sorted.size(); ++i) {
        bDisjoint = uint64_t{sorted[i].at} + sorted[i].length <= length &&
                    (i == 0 || uint64_t{sorted[i - 1].at} + sorted[i - 1].length <= sorted[i].at);
    }
    if (bDisjoint) {
        uint32_t sum = 0;
        for (const Run& run : sorted) {
            sum += TableChecksum::copyRun(out, run.at, run.source, run.length);
        }
        return sum;
    }
    for (const Run& run : runs) {
        if (run.length > 0) {
            std::memcpy(out + run.at, run.source, run.length);
        }
    }
    // An instruction may have written into the pad past the table's end;
    // the table as written to the font stops at its length, so the pad is
    // zero in the image and in the checksum.
    if (room > length) {
        std::memset(out + length, 0, room - length);
    }
    return TableChecksum::ofTable(out, length);
}

}  // namespace

TagObj::TagObj() {
    m_ObjectType = kObjectType;
}

uint32_t TagObj::indexInstalledTable() {
    uint32_t checksum = 0;
    m_SumIndex.build(m_TopDataAddress, m_TableList.length, checksum);
    // head is summed with checkSumAdjustment read as zero.
    if (std::memcmp(m_TableList.tag, "head", 4) == 0) {
        checksum -= TableChecksum::adjustmentWord(m_TopDataAddress, m_TableList.length);
    }
    return checksum;
}

void TagObj::CreateTagObject(int32_t kind, const uint8_t* entry, const uint8_t* image,
                             size_t imageLength) {
    m_ObjectType = kind;
    std::memcpy(m_TagName, entry, 4);
    m_TagName[4] = 0;
    m_TableList = SfntView::decodeEntry(entry);
    m_TableAddress = entry;
    m_TopDataAddress = image + m_TableList.offset;
    m_bytesToImageEnd = imageLength - m_TableList.offset;
    m_byte4length = static_cast<int32_t>(CommonTool::roundUp4(m_TableList.length));
}

bool TagObj::gatherUpdateTagObject(const SabunTagObject& record, bool bChecksumVerified,
                                   std::vector<Platform::ByteRun>& pieces) {
    const _UPDATE_TAG_TABLE table = record.getUpdateTagTable();
    if (table.up_datalength > static_cast<uint32_t>(INT32_MAX - 3)) {
        return false;
    }
    uint32_t checksum = 0;
    const size_t first = pieces.size();
    if (!record.isUpdateFlag()) {
        if (table.up_datalength != m_TableList.length ||
            !be::fits(m_bytesToImageEnd, 0, m_TableList.length)) {
            return false;
        }
        // The load summed every installed table against its directory
        // checksum (head with checkSumAdjustment as zero): the same bytes
        // at a new place sum the same.
        const bool bHead = std::memcmp(m_TableList.tag, "head", 4) == 0;
        checksum = bChecksumVerified && !bHead
                       ? m_TableList.checksum
                       : TableChecksum::ofTable(m_TopDataAddress, m_TableList.length);
        if (m_TableList.length > 0) {
            pieces.push_back(Platform::ByteRun{m_TopDataAddress, m_TableList.length});
        }
    } else {
        if (!instructionsFit(record, nullptr)) {
            return false;
        }
        std::vector<Run> runs;
        const int32_t copies = record.getOldCopyArraySize();
        const int32_t inserts = record.getNewCopyArraySize();
        runs.reserve(static_cast<size_t>(copies) + static_cast<size_t>(inserts));
        for (int32_t i = 0; i < copies; ++i) {
            const _oldFontStruct copy = record.getOldTagObject(i).getOldFontStruct();
            if (copy.src_length > 0) {
                runs.push_back(Run{copy.dst_offset, copy.src_length,
                                   m_TopDataAddress + copy.src_offset, copy.src_offset});
            }
        }
        for (int32_t i = 0; i < inserts; ++i) {
            const NewTagObject& insert = record.getNewTagObject(i);
            const _newFontStruct head = insert.getNewStructFont();
            if (head.length > 0) {
                if (insert.getData() == nullptr) {
                    return false;
                }
                runs.push_back(Run{head.offset, head.length, insert.getData()});
            }
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
        // Back to back from the first byte to the last: each byte written
        // once, none left to the zeros, none in the pad.
        uint64_t next = 0;
        for (const Run& run : runs) {
            if (run.at != next) {
                pieces.resize(first);
                return false;
            }
            next += run.length;
            pieces.push_back(Platform::ByteRun{run.source, run.length});
            // A copy's sum comes from the installed table's index, without
            // reading its bytes again.
            checksum += run.from ? m_SumIndex.ofRun(*run.from, run.at, run.length)
                                 : TableChecksum::ofRun(run.source, run.at, run.length);
        }
        if (next != table.up_datalength) {
            pieces.resize(first);
            return false;
        }
    }
    m_TableNum = table.tablePos;
    m_WriteNum = table.dataPos;
    m_byte4length = static_cast<int32_t>(CommonTool::roundUp4(table.up_datalength));
    std::memcpy(m_NewTblLst.tag, m_TableList.tag, 4);
    m_NewTblLst.offset = table.up_dataOffset;
    m_NewTblLst.length = table.up_datalength;
    m_NewTblLst.checksum = checksum;
    m_bRebuilt = true;
    return true;
}

bool TagObj::instructionsFit(const SabunTagObject& record, bool* bCoversWhole) const {
    const _UPDATE_TAG_TABLE table = record.getUpdateTagTable();
    const uint64_t room = CommonTool::roundUp4(table.up_datalength);
    const int32_t copies = record.getOldCopyArraySize();
    const int32_t inserts = record.getNewCopyArraySize();
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    if (bCoversWhole != nullptr) {
        try {
            spans.reserve(static_cast<size_t>(copies) + static_cast<size_t>(inserts));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    for (int32_t i = 0; i < copies; ++i) {
        const _oldFontStruct copy = record.getOldTagObject(i).getOldFontStruct();
        // Source inside the installed image, destination inside the new
        // table. The source is bounded by the image, not by its own table:
        // the format lets a copy take the bytes that follow the table (its
        // pad, the next table), which a maker may find there and which are
        // the installed file's own, checked at the load to lie inside it;
        // nothing past the image is ever read.
        if (!be::fits(m_bytesToImageEnd, copy.src_offset, copy.src_length) ||
            !be::fits(room, copy.dst_offset, copy.src_length)) {
            return false;
        }
        if (bCoversWhole != nullptr) {
            spans.emplace_back(copy.dst_offset, uint64_t{copy.dst_offset} + copy.src_length);
        }
    }
    for (int32_t i = 0; i < inserts; ++i) {
        const _newFontStruct insert = record.getNewTagObject(i).getNewStructFont();
        if (!be::fits(room, insert.offset, insert.length)) {
            return false;
        }
        if (bCoversWhole != nullptr) {
            spans.emplace_back(insert.offset, uint64_t{insert.offset} + insert.length);
        }
    }
    if (bCoversWhole != nullptr) {
        std::sort(spans.begin(), spans.end());
        uint64_t covered = 0;
        for (const auto& [start, end] : spans) {
            if (start > covered) {
                break;
            }
            covered = std::max(covered, end);
        }
        *bCoversWhole = covered >= table.up_datalength;
    }
    return true;
}

void TagObj::getTagName(char* destination) const {
    std::memcpy(destination, m_TagName, sizeof m_TagName);
}

bool TagObj::createUpdateTagObject(const SabunTagObject& record, uint8_t* destination,
                                   size_t room) {
    m_bRebuilt = false;

    const _UPDATE_TAG_TABLE table = record.getUpdateTagTable();
    m_TableNum = table.tablePos;
    m_WriteNum = table.dataPos;

    // The table's room is its length rounded up to a word, held as a signed
    // 32-bit number.
    if (table.up_datalength > static_cast<uint32_t>(INT32_MAX - 3) ||
        room != CommonTool::roundUp4(table.up_datalength)) {
        return false;
    }
    m_byte4length = static_cast<int32_t>(room);
    uint8_t* out = destination;

    if (record.isUpdateFlag()) {
        if (!instructionsFit(record, nullptr)) {
            return false;
        }
        // Every instruction as a run of bytes into the new table: the copies,
        // then the inserts, in file order.
        const int32_t copies = record.getOldCopyArraySize();
        const int32_t inserts = record.getNewCopyArraySize();
        std::vector<Run> runs;
        try {
            runs.reserve(static_cast<size_t>(copies) + static_cast<size_t>(inserts));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int32_t i = 0; i < copies; ++i) {
            const _oldFontStruct copy = record.getOldTagObject(i).getOldFontStruct();
            runs.push_back(Run{copy.dst_offset, copy.src_length, m_TopDataAddress + copy.src_offset});
        }
        for (int32_t i = 0; i < inserts; ++i) {
            const NewTagObject& insert = record.getNewTagObject(i);
            const _newFontStruct head = insert.getNewStructFont();
            runs.push_back(Run{head.offset, head.length, insert.getData()});
        }
        m_NewTblLst.checksum = buildFromRuns(runs, out, table.up_datalength, room);
        m_NewTblLst.length = table.up_datalength;
    } else {
        if (table.up_datalength != m_TableList.length ||
            !be::fits(m_bytesToImageEnd, 0, m_TableList.length)) {
            return false;
        }
        // One pass: the bytes are summed as they are copied.
        m_NewTblLst.checksum =
            TableChecksum::copyRun(out, 0, m_TopDataAddress, m_TableList.length);
        m_NewTblLst.length = m_TableList.length;
    }
    std::memcpy(m_NewTblLst.tag, m_TableList.tag, 4);
    m_NewTblLst.offset = table.up_dataOffset;
    m_bRebuilt = true;
    return true;
}
