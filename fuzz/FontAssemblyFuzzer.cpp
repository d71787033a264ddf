// The font loader, every table rebuild and the assembly into memory, on a
// font and a sabun file cut from one input (fuzzinput::split). Nothing is
// written. A sound new font the engine accepts sums to the
// checkSumAdjustment constant. Every assembly that gives a font runs again
// with the digest file of its rebuilt tables beside the sabun file, which
// must give the same font, and with one digit of that file changed, which
// must refuse it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/CommonTool.h"
#include "engine/FontImageCheck.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableChecksum.h"
#include "engine/TableDigest.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlatform.h"

namespace {

constexpr const char* kFontFolder = "/fuzz/fonts";
constexpr const char* kFontName = "font.otf";
constexpr const char* kFontPath = "/fuzz/fonts/font.otf";
constexpr const char* kSabunPath = "/fuzz/host/font.dat";

const char kFallbackSerial[] = "SN-0042-\xC3\xA9";  // one two-byte character

// The update job's load: the font opened in its folder, read through that
// file.
int32_t loadFont(OpenTypeManager& manager) {
    Platform& platform = Platform::instance();
    Platform::FolderHandle folder = Platform::kNoFolder;
    Platform::FileHandle file = Platform::kNoFile;
    Platform::FileIdentity identity;
    if (!platform.openFolderWithoutLinks(Platform::kNoFolder, kFontFolder, folder) ||
        !platform.openFileIn(folder, kFontName, file, identity)) {
        std::abort();
    }
    const int32_t loaded = manager.loadOpenTypeDiff(file, kFontPath, nullptr, nullptr, 1, 0);
    static_cast<void>(file.close());
    folder.close();
    return loaded;
}

// A fresh assembly of the same font and sabun file: what the digest check
// said, with the image on kUpdateOK (cleared otherwise).
TableDigest::Result assemble(const OpenTypeManager::SerialNumber& serial,
                             std::vector<uint8_t>& image, uint32_t& length) {
    OpenTypeManager manager;
    image.clear();
    if (loadFont(manager) != kUpdateOK) {
        std::abort();
    }
    manager.setSerialNumber(serial);
    if (manager.assembleFontImage(kFontPath, kSabunPath, nullptr, nullptr, 1, 0, image, length) !=
        kUpdateOK) {
        image.clear();
    }
    return manager.getDigestResult();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    fuzzinput::Bytes font;
    fuzzinput::Bytes sabun;
    fuzzinput::split(data, size, font, sabun);
    platform.putFile(kFontPath, font);
    platform.putFile(kSabunPath, sabun);
    platform.dropFile(TableDigest::digestPath(kSabunPath));

    FontImageCheck::isSoundFontImage(font.data(), font.size());
    if (!fuzzinput::withinAllocationCap(sabun)) {
        return 0;
    }

    auto loaded = std::make_unique<OpenTypeManager>();
    if (loadFont(*loaded) != kUpdateOK) {
        if (loaded->getLoadReason() != OpenTypeManager::LoadReason::kTableChecksum) {
            return 0;
        }
        // Past the checksum test: the same font with checksums that fit.
        fuzzinput::fitChecksums(font);
        platform.putFile(kFontPath, font);
        loaded = std::make_unique<OpenTypeManager>();
        if (loadFont(*loaded) != kUpdateOK) {
            return 0;
        }
    }
    OpenTypeManager& manager = *loaded;
    manager.setKeepTableDigest(true);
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
        TableChecksum::ofTable(image.data(), length) != TableChecksum::kWholeFontMagic) {
        std::abort();
    }

    std::string digest = manager.rebuiltTableDigest();
    if (digest.empty()) {
        return 0;  // a font without tables has no digest line
    }
    const std::string digestPath = TableDigest::digestPath(kSabunPath);
    platform.putFile(digestPath, reinterpret_cast<const uint8_t*>(digest.data()), digest.size());
    std::vector<uint8_t> again;
    if (assemble(serial, again, length) != TableDigest::Result::kMatch || again != image) {
        std::abort();
    }
    digest[digest.size() - 2] = digest[digest.size() - 2] == '0' ? '1' : '0';
    platform.putFile(digestPath, reinterpret_cast<const uint8_t*>(digest.data()), digest.size());
    if (assemble(serial, again, length) != TableDigest::Result::kMismatch) {
        std::abort();
    }
    return 0;
}
