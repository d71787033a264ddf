// The font loader, every table rebuild and the assembly into memory, on a
// font and a sabun file cut from one input (fuzzinput::split). Nothing is
// written. A sound new font the engine accepts sums to the
// checkSumAdjustment constant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/CommonTool.h"
#include "engine/FontImageCheck.h"
#include "engine/OpenTypeManager.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlatform.h"

namespace {

constexpr const char* kFontFolder = "/fuzz/fonts";
constexpr const char* kFontName = "font.otf";
constexpr const char* kFontPath = "/fuzz/fonts/font.otf";
constexpr const char* kSabunPath = "/fuzz/host/font.dat";
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

const char kFallbackSerial[] = "SN-0042-\xC3\xA9";  // one two-byte character

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    fuzzinput::Bytes font;
    fuzzinput::Bytes sabun;
    fuzzinput::split(data, size, font, sabun);
    platform.putFile(kFontPath, font);
    platform.putFile(kSabunPath, sabun);

    FontImageCheck::isSoundFontImage(font.data(), font.size());
    if (!fuzzinput::withinAllocationCap(sabun)) {
        return 0;
    }

    // The update job's load: the font opened in its folder, read through
    // that file.
    Platform::FolderHandle folder = Platform::kNoFolder;
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;
    if (!platform.openFolderWithoutLinks(Platform::kNoFolder, kFontFolder, folder) ||
        !platform.openFileIn(folder, kFontName, file, identity)) {
        std::abort();
    }
    OpenTypeManager manager;
    const int32_t loaded = manager.loadOpenTypeDiff(file, kFontPath, nullptr, nullptr, 1, 0);
    platform.closeFile(file);
    platform.closeFolder(folder);
    if (loaded != kUpdateOK) {
        return 0;
    }
    OpenTypeManager::SerialNumber serial{};
    if (!manager.getSerialNumber(serial)) {
        std::copy(std::begin(kFallbackSerial), std::end(kFallbackSerial), serial.begin());
    }
    manager.setSerialNumber(serial);

    std::vector<uint8_t> image;
    uint32_t length = 0;
    if (manager.assembleFontImage(kFontPath, kSabunPath, nullptr, nullptr, 1, 0, image, length) !=
        kUpdateOK) {
        return 0;
    }
    // The buffer holds the zero pad to a whole word that the sum reads.
    if (image.size() < CommonTool::roundUp4(length)) {
        std::abort();
    }
    if (FontImageCheck::isSoundFontImage(image.data(), length) &&
        CommonTool::calcTableCheckSum(image.data(), length) != kChecksumMagic) {
        std::abort();
    }
    return 0;
}
