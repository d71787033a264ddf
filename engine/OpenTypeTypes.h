// Types shared by the font image, the sabun loader, the update engine,
// discovery and the wizard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Sizes of the records as they are stored in a font file.
inline constexpr size_t kSfntHeaderSize = 12;
inline constexpr size_t kTableDirectoryEntrySize = 16;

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

// One sabun file of the host folder: where it lies, which installed font
// file name it revises, and which font name and revision it expects.
struct UpdateSourceEntry {
    std::string fullpath;
    std::string fontfile;
    std::optional<std::string> fontname;
    std::optional<uint32_t> version;
};
