#include "engine/SfntView.h"

#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"

namespace {

constexpr size_t kNumTablesAt = offsetof(_SfntHeaderBytes, numTables);

}  // namespace

_TableList SfntView::decodeEntry(const uint8_t* record) {
    _TableList table;
    // The tag has no terminating zero, so it must be compared as four bytes, not as a C string.
    std::memcpy(table.tag, record + offsetof(_TableDirectoryBytes, tag), 4);
    table.checksum = be::load32(record + offsetof(_TableDirectoryBytes, checksum));
    table.offset = be::load32(record + offsetof(_TableDirectoryBytes, offset));
    table.length = be::load32(record + offsetof(_TableDirectoryBytes, length));
    return table;
}

void SfntView::encodeEntry(uint8_t* record, const _TableList& table) {
    std::memcpy(record + offsetof(_TableDirectoryBytes, tag), table.tag, 4);
    be::store32(record + offsetof(_TableDirectoryBytes, checksum), table.checksum);
    be::store32(record + offsetof(_TableDirectoryBytes, offset), table.offset);
    be::store32(record + offsetof(_TableDirectoryBytes, length), table.length);
}

void SfntView::encodeHeader(uint8_t* bytes, const _sfntHeader& header) {
    std::memcpy(bytes + offsetof(_SfntHeaderBytes, version), &header.version, 4);
    be::store16(bytes + kNumTablesAt, header.numTables);
    be::store16(bytes + offsetof(_SfntHeaderBytes, searchRange), header.searchRange);
    be::store16(bytes + offsetof(_SfntHeaderBytes, entrySelector), header.entrySelector);
    be::store16(bytes + offsetof(_SfntHeaderBytes, rangeShift), header.rangeShift);
}

bool SfntView::readFontRevision(const uint8_t* head, size_t length, uint32_t& revision) {
    return head != nullptr &&
           be::read32(head, length, offsetof(_HeadTableBytes, fontRevision), revision);
}

bool SfntView::readHeader(_sfntHeader& header) const {
    if (m_pData == nullptr || m_length < kSfntHeaderSize) {
        return false;
    }
    // Copied without swapping, so the number depends on the host: bytes 00 01 00 00 read as
    // 0x00000100 on a little-endian machine.
    std::memcpy(&header.version, m_pData + offsetof(_SfntHeaderBytes, version), 4);
    header.numTables = be::load16(m_pData + kNumTablesAt);
    header.searchRange = be::load16(m_pData + offsetof(_SfntHeaderBytes, searchRange));
    header.entrySelector = be::load16(m_pData + offsetof(_SfntHeaderBytes, entrySelector));
    header.rangeShift = be::load16(m_pData + offsetof(_SfntHeaderBytes, rangeShift));
    return true;
}

bool SfntView::isCff() const {
    return m_pData != nullptr && m_length >= 4 && std::memcmp(m_pData, "OTTO", 4) == 0;
}

uint16_t SfntView::numTables() const {
    if (m_pData == nullptr || m_length < kSfntHeaderSize) {
        return 0;
    }
    return be::load16(m_pData + kNumTablesAt);
}

size_t SfntView::directoryEnd() const {
    // With 10 tables this is 12 + 160 = 172. Without a header the count is 0 and the result is
    // still 12.
    return kSfntHeaderSize + kTableDirectoryEntrySize * size_t{numTables()};
}

bool SfntView::hasDirectory() const {
    return m_pData != nullptr && m_length >= kSfntHeaderSize && directoryEnd() <= m_length;
}

const uint8_t* SfntView::entryRecord(size_t i) const {
    // i is below 2^16 for any directory, but a caller may ask beyond it.
    size_t at = 0;
    // Entry 2 starts at 32 + 12 = 44 and needs 60 bytes in the view. The index is not held against
    // numTables, so callers set that limit.
    if (m_pData == nullptr || !be::mul(kTableDirectoryEntrySize, i, at) ||
        !be::add(at, kSfntHeaderSize, at) || !be::fits(m_length, at, kTableDirectoryEntrySize)) {
        return nullptr;
    }
    return m_pData + at;
}

bool SfntView::entry(size_t i, Entry& out) const {
    const uint8_t* record = entryRecord(i);
    if (record == nullptr) {
        return false;
    }
    out.table = decodeEntry(record);
    out.index = i;
    out.recordOffset = static_cast<size_t>(record - m_pData);
    return true;
}

bool SfntView::findEntry(const char* tag, size_t count, Entry& out) const {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = entryRecord(i);
        // Offsets grow with the index, so once one record does not fit, no later one can.
        if (record == nullptr) {
            return false;
        }
        if (std::memcmp(record, tag, 4) == 0) {
            return entry(i, out);
        }
    }
    return false;
}

bool SfntView::tableInside(const _TableList& table) const {
    return be::fits(m_length, table.offset, table.length);
}

bool SfntView::findTable(const char* tag, const uint8_t*& bytes, size_t& length) const {
    Entry found;
    // Only the first match counts: if its range is bad, a later duplicate is not tried. The
    // outputs stay unchanged on failure.
    if (!findEntry(tag, found) || !tableInside(found.table)) {
        return false;
    }
    bytes = m_pData + found.table.offset;
    length = found.table.length;
    return true;
}

// --- Naming table ----------------------------------------------------------------

SfntNameRecords::SfntNameRecords(const uint8_t* table, size_t length)
    : m_pTable(table), m_length(length) {
    // Both counts stay 0 here, so iteration is empty but allInside() is true; hasHeader() tells
    // this case apart.
    if (table == nullptr || length < kNameHeaderSize) {
        return;
    }
    m_bHeader = true;
    m_count = be::load16(table + offsetof(_NameHeaderBytes, count));
    m_stringOffset = be::load16(table + offsetof(_NameHeaderBytes, stringOffset));
    // For 100 bytes, (100 - 6) / 12 gives 7 whole records; a stated count of 10 is then cut to 7.
    const size_t room = (length - kNameHeaderSize) / kNameRecordSize;
    m_insideCount = room < m_count ? room : m_count;
}

bool SfntNameRecords::stringInside(const SfntNameRecord& record) const {
    return be::fits(m_length, record.stringStart, record.length);
}

const uint8_t* SfntNameRecords::string(const SfntNameRecord& record) const {
    return stringInside(record) ? m_pTable + record.stringStart : nullptr;
}

SfntNameRecords::Iterator::Iterator(const SfntNameRecords& records, size_t j)
    : m_pRecords(&records), m_j(j) {
    // Decoding at once makes the first record readable before any increment.
    decode();
}

SfntNameRecords::Iterator& SfntNameRecords::Iterator::operator++() {
    ++m_j;
    decode();
    return *this;
}

void SfntNameRecords::Iterator::decode() {
    // At the end position nothing is read and m_record keeps its former values, so end() must not
    // be dereferenced.
    if (m_j >= m_pRecords->m_insideCount) {
        return;
    }
    // Inside: the constructor counted only whole records.
    const uint8_t* p = m_pRecords->m_pTable + kNameHeaderSize + kNameRecordSize * m_j;
    m_record.platformID = be::load16(p + offsetof(_NameRecordBytes, platformID));
    m_record.encodingID = be::load16(p + offsetof(_NameRecordBytes, encodingID));
    m_record.languageID = be::load16(p + offsetof(_NameRecordBytes, languageID));
    m_record.nameID = be::load16(p + offsetof(_NameRecordBytes, nameID));
    m_record.length = be::load16(p + offsetof(_NameRecordBytes, length));
    m_record.offset = be::load16(p + offsetof(_NameRecordBytes, offset));
    // The sum can reach 131070, more than 16 bits hold. It is not checked here; stringInside does
    // that.
    m_record.stringStart = size_t{m_pRecords->m_stringOffset} + m_record.offset;
}
