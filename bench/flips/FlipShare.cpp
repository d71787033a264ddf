// How many damaged sabun files still install a font: the sabun file of a
// font pair (made as `sabun make` makes it, with its digest file), each of
// FLIPS copies with one random byte flipped, applied to OLD in memory as the
// update job would, once without the digest file and once with it.
//
//   bench_flip_share OLD NEW [FLIPS [SEED]]
//
// Prints, for both runs, the count and share of flips whose result is 0 (a
// font installed and reported as revised) and of those whose font is not the
// one the undamaged file makes. With the digest file that must be 0: a flip
// it lets through changed nothing that the new font is made of.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "tools/sabun/SabunMaker.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int32_t applyInMemory(const std::string& oldPath, const std::string& sabunPath,
                      std::vector<uint8_t>& image) {
    OpenTypeManager manager;
    image.clear();
    int32_t result = manager.loadInstalledFont(oldPath, nullptr, nullptr, 1, 0);
    if (result == kUpdateOK) {
        uint32_t length = 0;
        result = manager.assembleFontImage(oldPath, sabunPath, nullptr, nullptr, 1, 0, image, length);
        image.resize(length);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_flip_share OLD NEW [FLIPS [SEED]]\n");
        return 64;
    }
    const std::string oldPath = argv[1];
    const std::string newPath = argv[2];
    const int flips = argc >= 4 ? std::atoi(argv[3]) : 3000;
    const unsigned seed = argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tokiwaza-flips-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string sabunPath = folder / "K-FNT-Flip.dat";
    const std::string digestPath = TableDigest::digestPath(sabunPath);
    SabunMaker::Summary summary;
    std::string error;
    if (!SabunMaker::make(oldPath, newPath, sabunPath, 0, summary, error)) {
        std::fprintf(stderr, "bench_flip_share: %s\n", error.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }
    const Bytes sabun = readAll(sabunPath);
    const Bytes digest = readAll(digestPath);

    std::vector<uint8_t> intended;
    if (applyInMemory(oldPath, sabunPath, intended) != kUpdateOK) {
        std::fprintf(stderr, "bench_flip_share: the sabun file does not apply to OLD\n");
        std::filesystem::remove_all(folder);
        return 1;
    }

    // Per run: how many flips installed a font, and how many of those fonts
    // differ from the one the undamaged file makes.
    struct Count {
        int installed = 0;
        int damaged = 0;
    } without, with;
    auto tally = [&](Count& count, int32_t result, const std::vector<uint8_t>& image) {
        if (result == kUpdateOK) {
            ++count.installed;
            count.damaged += image != intended ? 1 : 0;
        }
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> position(0, sabun.size() - 1);
    std::uniform_int_distribution<int> mask(1, 255);
    std::vector<uint8_t> image;
    for (int i = 0; i < flips; ++i) {
        Bytes damaged = sabun;
        damaged[position(random)] ^= static_cast<uint8_t>(mask(random));
        writeAll(sabunPath, damaged);
        std::filesystem::remove(digestPath);
        tally(without, applyInMemory(oldPath, sabunPath, image), image);
        writeAll(digestPath, digest);
        tally(with, applyInMemory(oldPath, sabunPath, image), image);
    }
    std::filesystem::remove_all(folder);

    std::printf("sabun file of %zu bytes, %d single-byte flips (seed %u)\n", sabun.size(), flips,
                seed);
    for (const auto& [name, count] : {std::pair{"without the digest file", without},
                                      std::pair{"with the digest file   ", with}}) {
        std::printf("  %s: %d installed (%.1f%%), %d of them not the intended font (%.1f%%)\n",
                    name, count.installed, 100.0 * count.installed / flips, count.damaged,
                    100.0 * count.damaged / flips);
    }
    return with.damaged == 0 ? 0 : 1;
}
