// Any digest file beside a sabun file, against fixed rebuilt tables: the
// check gives one of its results without a crash, and a file it accepts is
// the digests of those very tables, so that changing one digit of its last
// line makes them differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/TableDigest.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzPlatform.h"

namespace {

constexpr const char* kSabunPath = "/fuzz/host/font.dat";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    const std::string digestPath = TableDigest::digestPath(kSabunPath);
    platform.putFile(digestPath, data, size);
    const std::vector<TableDigest::Table>& tables = fuzzinput::digestTables();
    if (TableDigest::check(kSabunPath, tables) != TableDigest::Result::kMatch) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    char& digit = text[text.size() - 2];
    digit = digit == '0' ? '1' : '0';
    platform.putFile(digestPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (TableDigest::check(kSabunPath, tables) != TableDigest::Result::kMismatch) {
        std::abort();
    }
    return 0;
}
