// The Macintosh records of a naming table that the program reads. The full
// font name of the identity check and the serial number the update carries
// over are each taken from the first record of platform 1 (Macintosh),
// encoding 0 (Roman), language 0 (English) with their name ID; records of
// other languages and encodings of the same name ID never decide.
#pragma once

#include <cstdint>

#include "engine/SfntView.h"

class MacintoshNameRecord {
  public:
    static constexpr uint16_t kPlatformMacintosh = 1;
    static constexpr uint16_t kEncodingRoman = 0;
    static constexpr uint16_t kLanguageEnglish = 0;

    static constexpr uint16_t kNameIdFullName = 4;
    static constexpr uint16_t kNameIdSerialNumber = 13;

    // Whether `record` is the Macintosh Roman English record of `nameID`.
    static bool isRomanEnglish(const SfntNameRecord& record, uint16_t nameID) {
        return record.platformID == kPlatformMacintosh && record.encodingID == kEncodingRoman &&
               record.languageID == kLanguageEnglish && record.nameID == nameID;
    }
};
