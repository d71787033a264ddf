// The check `sabun make` runs before it writes anything: the engine applies
// the candidate sabun file to OLD in memory, and the new image must be NEW
// except for the serial number and the checksums the engine recomputes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SfntFont;

class SabunSelfCheck {
  public:
    // Applies the sabun file at `sabunPath` to the font at `oldPath` and
    // compares the result with the font at `newPath`. False with the reason.
    // `digestText`, when given, receives the digest file's text of the
    // tables as the engine rebuilt them.
    static bool check(const std::string& oldPath, const std::string& newPath,
                      const std::string& sabunPath, std::string& error,
                      std::string* digestText = nullptr);

    // `image` against NEW: the same length and bytes except the directory's
    // checksum fields, head's checkSumAdjustment and the string slots of
    // NEW's name ID 13 records; those slots hold `serial` (UTF-16BE outside
    // the Macintosh platform) padded with zeros; every table checksum and
    // the whole-font sum are right.
    static bool compareWithNew(const uint8_t* image, size_t length, const SfntFont& newFont,
                               const std::string& serial, std::string& error);
};
