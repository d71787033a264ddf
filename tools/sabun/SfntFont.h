// A read-only view of an sfnt font file for the sabun tools: the header,
// the table directory and the few fields of head and name that a sabun
// file's header and refusals need. Every field is bounds-checked when the
// font is parsed; afterwards the accessors only hand out checked ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/OpenTypeTypes.h"
#include "engine/SfntView.h"

class SfntFont {
  public:
    using Table = _TableList;

    // One record of the name table and where its string lies in the file.
    struct NameRecord : SfntNameRecord {
        bool bStringInTable = false;  // the string slot lies inside the name table
        size_t fileStart = 0;         // file offset of the string (when inside)
    };

    // Parses `bytes` (`length` of them; the buffer may hold more). The bytes
    // must outlive the object. False with a reason when the directory or a
    // table runs past the end, or head or name are malformed.
    bool parse(const uint8_t* bytes, size_t length, std::string& error);

    const uint8_t* data() const { return m_pBytes; }
    size_t length() const { return m_length; }
    // The first four bytes as text ("OTTO" for a CFF font).
    bool isCff() const;
    const uint8_t* header() const { return m_pBytes; }
    const std::vector<Table>& tables() const { return m_Tables; }
    // The first table with the four-byte tag, or nullptr.
    const Table* findTable(const char* tag) const;
    int32_t tableIndex(const char* tag) const;
    const uint8_t* tableData(const Table& table) const { return m_pBytes + table.offset; }

    bool hasHead() const { return m_bHead; }
    uint32_t fontRevision() const { return m_fontRevision; }
    const std::vector<NameRecord>& nameRecords() const { return m_NameRecords; }
    // The string of the first Macintosh Roman English record of `nameID`,
    // the record the engine reads (MacintoshNameRecord); false when there is
    // none or its slot does not lie in the name table.
    bool macintoshName(uint16_t nameID, std::string& out) const;

    // Bytes as text for a message: printable ASCII as it is (but the
    // characters of `escaped`), every other byte as \xNN.
    static std::string printableText(const char* bytes, size_t length, const char* escaped = "");
    // A table tag as text: printableText of its four bytes.
    static std::string tagText(const char* tag);

  private:
    bool parseName(const Table& table, std::string& error);

    const uint8_t* m_pBytes = nullptr;
    size_t m_length = 0;
    std::vector<Table> m_Tables;
    bool m_bHead = false;
    uint32_t m_fontRevision = 0;
    std::vector<NameRecord> m_NameRecords;
};
