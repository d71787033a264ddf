// A read-only view of the bytes of an sfnt font (pointer and length): the
// header, the table directory, a table found by tag, and the records of a
// naming table. Every field is read behind a bounds test against the view's
// own length; nothing is copied and nothing outside the view is touched.
// Its static members encode and decode the fixed records (header, directory
// entry, head's fontRevision) through their declarations in OpenTypeTypes.h,
// for every reader and writer of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/OpenTypeTypes.h"

class SfntView {
  public:
    // One directory entry, decoded, and where its 16-byte record lies.
    struct Entry {
        _TableList table;
        size_t index = 0;
        size_t recordOffset = 0;  // from the start of the view
    };

    SfntView(const uint8_t* data, size_t length) : m_pData(data), m_length(length) {}

    const uint8_t* data() const { return m_pData; }
    size_t length() const { return m_length; }

    // Decodes a 16-byte directory record the caller has found inside its buffer.
    static _TableList decodeEntry(const uint8_t* record);
    // Encodes a directory record into 16 bytes the caller has room for.
    static void encodeEntry(uint8_t* record, const _TableList& table);
    // Encodes the 12-byte header into bytes the caller has room for.
    static void encodeHeader(uint8_t* bytes, const _sfntHeader& header);
    // head.fontRevision of the `length` bytes of a head table at `head`;
    // false when they are too few to hold it.
    static bool readFontRevision(const uint8_t* head, size_t length, uint32_t& revision);

    // The 12-byte header; false, and `header` untouched, when the view is shorter.
    bool readHeader(_sfntHeader& header) const;
    // The first four bytes are "OTTO" (CFF outlines).
    bool isCff() const;
    // numTables of the header; 0 when there is no header.
    uint16_t numTables() const;
    // 12 + 16 x numTables: where the directory ends.
    size_t directoryEnd() const;
    // The header and all numTables directory records lie inside the view.
    bool hasDirectory() const;

    // The record of entry `i`, or nullptr when it does not lie inside the view.
    const uint8_t* entryRecord(size_t i) const;
    // Entry `i`; false when its record does not lie inside the view.
    bool entry(size_t i, Entry& out) const;

    // The first entry tagged `tag` (four bytes) among the first `count`
    // entries, numTables by default. False when there is none, or when an
    // entry before it does not lie inside the view.
    bool findEntry(const char* tag, Entry& out) const { return findEntry(tag, numTables(), out); }
    bool findEntry(const char* tag, size_t count, Entry& out) const;

    // Whether the table's bytes lie inside the view.
    bool tableInside(const _TableList& table) const;
    // The bytes of the first table tagged `tag`; false when there is none or
    // it does not lie inside the view.
    bool findTable(const char* tag, const uint8_t*& bytes, size_t& length) const;

  private:
    const uint8_t* m_pData;
    size_t m_length;
};

// One record of a naming table, decoded; `stringStart` counts from the
// start of the naming table (stringOffset + offset).
struct SfntNameRecord {
    uint16_t platformID = 0;
    uint16_t encodingID = 0;
    uint16_t languageID = 0;
    uint16_t nameID = 0;
    uint16_t length = 0;
    uint16_t offset = 0;
    size_t stringStart = 0;
};

// The records of a naming table of `length` bytes at `table`. Iterating
// visits the records in order and stops before the first that does not lie
// inside; allInside() tells whether that cut any short.
class SfntNameRecords {
  public:
    SfntNameRecords(const uint8_t* table, size_t length);

    // format, count and stringOffset lie inside.
    bool hasHeader() const { return m_bHeader; }
    uint16_t count() const { return m_count; }
    uint16_t stringOffset() const { return m_stringOffset; }
    // All count records lie inside.
    bool allInside() const { return m_insideCount == m_count; }
    // Whether the record's string lies inside, and where (nullptr when not).
    bool stringInside(const SfntNameRecord& record) const;
    const uint8_t* string(const SfntNameRecord& record) const;

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SfntNameRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const SfntNameRecord*;
        using reference = const SfntNameRecord&;

        Iterator(const SfntNameRecords& records, size_t j);
        const SfntNameRecord& operator*() const { return m_record; }
        const SfntNameRecord* operator->() const { return &m_record; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return m_j == other.m_j; }
        bool operator!=(const Iterator& other) const { return m_j != other.m_j; }
        // Position of the record in the table.
        size_t index() const { return m_j; }

      private:
        void decode();
        const SfntNameRecords* m_pRecords;
        size_t m_j;
        SfntNameRecord m_record;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, m_insideCount); }

  private:
    const uint8_t* m_pTable;
    size_t m_length;
    bool m_bHeader = false;
    uint16_t m_count = 0;
    uint16_t m_stringOffset = 0;
    size_t m_insideCount = 0;
};
