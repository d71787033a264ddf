// The serial number read from any font, and written back through an
// assembly that passes every table unchanged, so that the write meets the
// input's own name table. The last input byte picks the serial written when
// the font holds none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/OpenTypeManager.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlatform.h"

namespace {

constexpr const char* kFontPath = "/fuzz/fonts/font.otf";
constexpr const char* kSabunPath = "/fuzz/host/font.dat";

// Serials a font may not hold: empty, two-byte UTF-8, invalid UTF-8, the
// longest that fits.
std::string fallbackSerial(uint8_t choice) {
    switch (choice % 4) {
        case 0:
            return std::string();
        case 1:
            return "SN-\xC3\xA9-0042";
        case 2:
            return "SN-\xFF\xFE";
        default:
            return std::string(OpenTypeManager::kSerialNumberSize - 1, 'S');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    platform.putFile(kFontPath, data, size);

    OpenTypeManager manager;
    if (manager.loadOpenTypeDiff(kFontPath, nullptr, nullptr, 1, 0) != kUpdateOK) {
        return 0;
    }
    OpenTypeManager::SerialNumber serial{};
    if (!manager.getSerialNumber(serial)) {
        const std::string text = fallbackSerial(size > 0 ? data[size - 1] : 0);
        std::copy(text.begin(), text.end(), serial.begin());
    }
    manager.setSerialNumber(serial);

    const fuzzinput::Bytes sabun =
        fuzzinput::passThroughSabun(manager, static_cast<uint32_t>(size));
    if (sabun.empty()) {
        return 0;
    }
    platform.putFile(kSabunPath, sabun);
    std::vector<uint8_t> image;
    uint32_t length = 0;
    manager.assembleFontImage(kFontPath, kSabunPath, nullptr, nullptr, 1, 0, image, length);
    return 0;
}
