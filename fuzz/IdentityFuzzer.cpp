// The identity check of the folder search on any candidate file, against
// the update source entry of the regular weight.
#include <cstddef>
#include <cstdint>

#include "engine/OpenTypeManager.h"
#include "fuzz/FuzzPlatform.h"

namespace {

constexpr const char* kCandidatePath = "/fuzz/fonts/candidate.otf";

const UpdateSourceEntry& entry() {
    static const UpdateSourceEntry e{"/fuzz/host/font.dat", "candidate.otf",
                                     std::string("K-FNT Tokiwaza Pro R"), 0x00011999u};
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    platform.putFile(kCandidatePath, data, size);
    OpenTypeManager manager;
    volatile bool accepted = manager.checkOpenTypeVersion(kCandidatePath, entry());
    (void)accepted;
    return 0;
}
