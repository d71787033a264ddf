// The netatalk AppleDouble metadata extended attribute
// ("user.org.netatalk.Metadata"): the Finder information (file type and
// creator) and the file dates that netatalk and Samba show to Mac clients.
//
// 402 bytes, all numbers big-endian: magic 00 05 16 07, version 00 02 00 00,
// 16 filler bytes, an entry count of 8 and eight (id, offset, length)
// entries; FinderInfo at 122 (type at 122, creator at 126), the dates at 354
// (create, modify, backup, access: signed seconds since 2000-01-01 UTC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NetatalkMetadata {
  public:
    static constexpr const char* kAttributeName = "user.org.netatalk.Metadata";
    static constexpr size_t kSize = 402;

    // True when `value` is a whole attribute of this layout.
    static bool isValid(const std::vector<uint8_t>& value);
    // An attribute with the header and entries filled in and everything else
    // zero (the backup date set to "never").
    static std::vector<uint8_t> fresh();
    // The value a change starts from: `existing` itself when it has this
    // layout; else a fresh attribute into which every entry of the layout
    // that `existing` holds is copied, found by its id wherever it lies (an
    // attribute written by Samba orders them otherwise, some with length 0);
    // a fresh one when `existing` cannot be read.
    static std::vector<uint8_t> startFrom(const std::vector<uint8_t>& existing);

    static void setTypeCreator(std::vector<uint8_t>& value, uint32_t type, uint32_t creator);
    // Sets the creation, modification and access dates; false when a date
    // does not fit the attribute's signed 32-bit field.
    static bool setDates(std::vector<uint8_t>& value, int64_t creation, int64_t modification);

    // Read by entry id, from any attribute with a sound entry table.
    static bool readTypeCreator(const std::vector<uint8_t>& value, uint32_t& type,
                                uint32_t& creator);
    static bool readDates(const std::vector<uint8_t>& value, int64_t& creation,
                          int64_t& modification);
};
