// Hand-made font images, name tables and sabun files for the tests, and a
// few readers of them through the sfnt view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/OpenTypeTypes.h"
#include "tests/support/TempDir.h"

namespace testbytes {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v);
void put32(Bytes& b, uint32_t v);
void set32(Bytes& b, size_t at, uint32_t v);
uint32_t get32(const Bytes& b, size_t at);
uint16_t get16(const Bytes& b, size_t at);
Bytes text(const std::string& s);

struct Table {
    std::string tag;  // four characters
    Bytes data;
};

// An sfnt image: header ("OTTO" unless told), directory, then each table
// 4-byte aligned in the given order, with correct checksums.
Bytes makeFont(const std::vector<Table>& tables, const std::string& version = "OTTO");

// Offset and length of the first table with `tag` in an image.
bool findTable(const Bytes& font, const std::string& tag, uint32_t& offset, uint32_t& length);
Bytes tableBytes(const Bytes& font, const std::string& tag);
// The directory entries of an image, in directory order: those that lie
// inside it.
std::vector<_TableList> directory(const Bytes& font);
std::string tagOf(const _TableList& entry);
// Writes every table's right checksum (head with checkSumAdjustment as 0)
// into the directory: a font whose table bytes a test changed on purpose.
void fixChecksums(Bytes& font);
// A name table with the string slots of its name ID 13 records zeroed: what
// may differ between a revised font and the newer revision.
Bytes withoutSerials(Bytes name);

// A head table of 54 bytes with the given fontRevision.
Bytes makeHead(uint32_t fontRevision = 0x00010000);

struct NameEntry {
    uint16_t platformID, encodingID, languageID, nameID;
    Bytes string;
};
// A format 0 name table; strings stored in record order.
Bytes makeName(const std::vector<NameEntry>& entries);
// UTF-16BE of ASCII text.
Bytes utf16(const std::string& ascii);

struct Copy {
    uint32_t src_offset, src_length, dst_offset;
};
struct Insert {
    uint32_t offset;
    Bytes data;
};
struct Record {
    std::string tag;
    uint8_t tablePos = 0;
    uint8_t dataPos = 0;
    bool changed = false;  // an instruction block follows
    uint32_t up_datalength = 0;
    uint32_t up_dataOffset = 0;
    std::vector<Copy> copies;
    std::vector<Insert> inserts;
};

// A sabun file; the instruction blocks follow the records in record order.
Bytes makeSabun(const std::vector<Record>& records, uint32_t fontLength,
                const std::string& fontName = "K-FNT Tokiwaza Pro R",
                uint32_t fontVersion = 0x00010000);

// Records that turn `oldFont` into `newFont`: unchanged tables pass as they
// are, changed ones travel whole as one insert. Tables matched by tag; the
// new font's directory order gives tablePos.
std::vector<Record> recordsFor(const Bytes& oldFont, const Bytes& newFont);
// The same walk with another maker for each changed table: it receives the
// old and new table bytes and fills the record's instructions.
using ChangedTableMaker = void (*)(const Bytes& before, const Bytes& now, Record& record);
std::vector<Record> recordsFor(const Bytes& oldFont, const Bytes& newFont,
                               ChangedTableMaker makeChanged);

// Table checksum over the rounded length with zero pad.
uint32_t checksum(const uint8_t* p, size_t length);

// Expects every table checksum of the font to hold (head with its
// adjustment counted as zero) and the whole font to sum to 0xB1B0AFBA.
void expectChecksumsHold(const Bytes& font);

// A temporary folder removed with the object: the tests' one TempDir.
using ::TempDir;

Bytes readAll(const std::string& path);
bool exists(const std::string& path);

}  // namespace testbytes
