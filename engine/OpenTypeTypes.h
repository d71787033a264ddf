// Types shared by the font image, the sabun loader, the update engine,
// discovery and the wizard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/UpdateStep.h"

// The decoded 12-byte sfnt header. `version` keeps the file's first four
// bytes in file order; the 16-bit fields are in host order.
struct _sfntHeader {
    int32_t version = 0;
    uint16_t numTables = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
};

// One table directory entry, numbers in host order.
struct _TableList {
    char tag[4] = {0, 0, 0, 0};
    uint32_t checksum = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The records of a font file as they are stored: every field a run of
// big-endian bytes, so that each layout (its field offsets, by offsetof, and
// its size) is stated once, here. They are never laid over a buffer: reads
// go through the checked helpers of base/ByteOrder.h at these offsets.
#define TKW_DEFINE_RECORD_SIZE(Record, size)                                    \
    static_assert(sizeof(Record) == (size) && alignof(Record) == 1,           \
                  #Record " is stored in " #size " bytes")

struct _SfntHeaderBytes {
    uint8_t version[4];
    uint8_t numTables[2];
    uint8_t searchRange[2];
    uint8_t entrySelector[2];
    uint8_t rangeShift[2];
};
TKW_DEFINE_RECORD_SIZE(_SfntHeaderBytes, 12);

struct _TableDirectoryBytes {
    uint8_t tag[4];
    uint8_t checksum[4];
    uint8_t offset[4];
    uint8_t length[4];
};
TKW_DEFINE_RECORD_SIZE(_TableDirectoryBytes, 16);

// The fields of a head table (checkSumAdjustment makes the whole font sum
// to 0xB1B0AFBA; a table's own checksum reads it as zero).
struct _HeadTableBytes {
    uint8_t version[4];
    uint8_t fontRevision[4];
    uint8_t checkSumAdjustment[4];
    uint8_t magicNumber[4];
    uint8_t flags[2];
    uint8_t unitsPerEm[2];
    uint8_t created[8];
    uint8_t modified[8];
    uint8_t xMin[2];
    uint8_t yMin[2];
    uint8_t xMax[2];
    uint8_t yMax[2];
    uint8_t macStyle[2];
    uint8_t lowestRecPPEM[2];
    uint8_t fontDirectionHint[2];
    uint8_t indexToLocFormat[2];
    uint8_t glyphDataFormat[2];
};
TKW_DEFINE_RECORD_SIZE(_HeadTableBytes, 54);

// The naming table's header (format, count, stringOffset) and one record.
struct _NameHeaderBytes {
    uint8_t format[2];
    uint8_t count[2];
    uint8_t stringOffset[2];
};
TKW_DEFINE_RECORD_SIZE(_NameHeaderBytes, 6);

struct _NameRecordBytes {
    uint8_t platformID[2];
    uint8_t encodingID[2];
    uint8_t languageID[2];
    uint8_t nameID[2];
    uint8_t length[2];
    uint8_t offset[2];
};
TKW_DEFINE_RECORD_SIZE(_NameRecordBytes, 12);

inline constexpr size_t kSfntHeaderSize = sizeof(_SfntHeaderBytes);
inline constexpr size_t kTableDirectoryEntrySize = sizeof(_TableDirectoryBytes);
inline constexpr size_t kNameHeaderSize = sizeof(_NameHeaderBytes);
inline constexpr size_t kNameRecordSize = sizeof(_NameRecordBytes);
// The fields of a head table take its first 54 bytes.
inline constexpr size_t kHeadTableSize = sizeof(_HeadTableBytes);
// A name string as the engine and the search hold it: up to 254 bytes and a
// terminating zero.
inline constexpr size_t kNameBufferSize = 255;

// Progress of one font update. Returns true to ask the engine to stop.
using UpdateProgressCallback = bool (*)(int32_t overallPercent, int32_t stepPercent,
                                        const std::string& message1, const std::string& message2,
                                        void* userData);

// Progress of the folder search: the folder about to be entered. Returns true
// to ask the search to stop.
using SearchProgressCallback = bool (*)(const std::string& folderPath, void* userData);

// Update result codes.
inline constexpr int32_t kUpdateOK = 0;
inline constexpr int32_t kUpdateErrorFont = 2;       // font unusable, refused, or sabun file does not fit it
inline constexpr int32_t kUpdateStopped = 6;         // the progress callback asked to stop
inline constexpr int32_t kUpdateErrorSabun = 7;      // the sabun file cannot be loaded
inline constexpr int32_t kUpdateErrorWrite = 8;      // temporary file, attribute or verification failed
inline constexpr int32_t kUpdateErrorSerial = 9;     // the serial number does not fit the new name table
inline constexpr int32_t kUpdateErrorReplace = 10;   // installed file may not be deleted / copy failed
inline constexpr int32_t kUpdateErrorTempDelete = 11;  // temporary file may not be deleted
inline constexpr int32_t kUpdateErrorBusy = 12;  // another run on the machine held the lock too long

// One sabun file of the host folder: where it lies, which installed font
// file name it revises, and which font name and revision it expects.
struct UpdateSourceEntry {
    std::string fullpath;
    std::string fontfile;
    std::optional<std::string> fontname;
    std::optional<uint32_t> version;
};
