// Writes sabun files. A SabunDocument holds the header and one record per
// table of the new font, each with its copy and insert instructions; the
// writer lays them out (header, records, then the instruction blocks) and
// fills in every sabunOffset. makeWholeTables is the simple maker: unchanged
// tables pass as they are and every changed table travels whole as one
// insert.
//
// createtime: the 8 bytes hold the moment of making as a big-endian
// unsigned 64-bit count of seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Status.h"
#include "discovery/FailureText.h"
#include "sabun/SabunTypes.h"

class SfntFont;

// One insert instruction with its data.
struct SabunInsert {
    uint32_t offset = 0;
    std::vector<uint8_t> data;
};

// One sabun tag record and, when bBlock is set, its instruction block.
struct SabunRecord {
    _UPDATE_TAG_TABLE table;  // sabunOffset is filled in by the writer
    bool bBlock = false;
    std::vector<_oldFontStruct> copies;
    std::vector<SabunInsert> inserts;
};

struct SabunDocument {
    _UPDATE_HEADER header;  // font_header and tagNum are filled in by the writer
    std::vector<SabunRecord> records;
};

class SabunWriter {
  public:
    // The permission bits, less the umask, of the files the sabun command
    // makes for its user (sabun files, digest files, applied fonts), as any
    // program's new files get them.
    static constexpr uint32_t kNewFilePermissions = 0666;

    // Serialises the document. False when it has more than 255 records or
    // the file would not fit the format's 32-bit offsets.
    static bool serialize(const SabunDocument& document, std::vector<uint8_t>& out,
                          std::string& error);
    // Size serialize would give, without building it.
    static uint64_t serializedSize(const SabunDocument& document);

    // The simple maker. Both fonts must have the same set of tables (same
    // tags, each once); the header takes OLD's Macintosh full name and
    // head.fontRevision and NEW's length. createtime is the current time.
    static bool makeWholeTables(const std::vector<uint8_t>& oldFont,
                                const std::vector<uint8_t>& newFont, std::vector<uint8_t>& out,
                                std::string& error);
    static bool makeWholeTables(const std::vector<uint8_t>& oldFont,
                                const std::vector<uint8_t>& newFont, uint64_t createTime,
                                std::vector<uint8_t>& out, std::string& error);
    // The same from two font files, and written to a new file at `outPath`
    // (which must not exist; see kNewFilePermissions).
    static bool makeWholeTablesFromFiles(const std::string& oldPath, const std::string& newPath,
                                         std::vector<uint8_t>& out, std::string& error);
    static bool writeWholeTables(const std::string& oldPath, const std::string& newPath,
                                 const std::string& outPath, std::string& error);

    // Header and one record per table of NEW (tablePos = index in NEW's
    // directory, length and offset as in NEW), no instructions yet. Checks
    // what every maker needs: the same table set, a head table and a
    // Macintosh full name of at most 32 bytes in OLD.
    static bool prepareDocument(const SfntFont& oldFont, const SfntFont& newFont,
                                uint64_t createTime, SabunDocument& document, std::string& error);

    // The table of OLD and the table of NEW a record of a prepared document
    // is made from, and whether they hold the same bytes (the table then
    // passes unchanged, with no instruction block).
    struct TablePair {
        const uint8_t* oldData;
        uint32_t oldLength;
        const uint8_t* newData;
        uint32_t newLength;
        bool bSame;
    };
    static TablePair tablePair(const SfntFont& oldFont, const SfntFont& newFont,
                               const SabunRecord& record);
    // Gives the record an instruction block that carries NEW's table whole,
    // as one insert. False when the memory cannot be had.
    static bool carryWhole(SabunRecord& record, const TablePair& tables);

    static void encodeCreateTime(uint64_t seconds, uint8_t out[8]);
    static uint64_t decodeCreateTime(const uint8_t in[8]);
    // Seconds since 1970-01-01 00:00:00 UTC.
    static uint64_t currentTime();

    // Parses OLD and NEW; the reason says which of them failed.
    static bool parsePair(const std::vector<uint8_t>& oldBytes,
                          const std::vector<uint8_t>& newBytes, SfntFont& oldFont,
                          SfntFont& newFont, std::string& error);
    // "cannot read PATH: CAUSE" (or write) with the cause the platform's
    // call returned.
    static std::string cannot(FailureText::Access access, const std::string& path,
                              const Status& failed);
    // Reads a whole regular file (a font or a sabun file) through the
    // platform; `bytes` holds exactly the file's bytes. False with "cannot
    // read PATH: CAUSE".
    static bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                             std::string& error);
};
