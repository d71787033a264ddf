// The format's floor for a font pair: the size of the smallest sabun file
// that can turn OLD into NEW with copies out of the installed table of the
// same tag, for the make benchmark.
//
//   bench_sabun_floor OLD NEW
//
// For every byte position of a changed table the longest run that also
// occurs in OLD's table of the same tag is found with a suffix array (with
// its LCP array) over both tables; a shortest-path pass over the positions
// then prices every way of building the table from copies (12 bytes each,
// any length up to that run) and inserts (8 bytes of head, then the bytes),
// and takes the cheapest. The floor is the header, the records, an 8-byte
// block head for every changed table and the cheapest instructions. The
// name table is priced whole, as make carries it (copies out of an
// installed name table are not sound: its serial number differs from copy
// to copy). Prints "floor BYTES" and the per-table figures.
#include <divsufsort.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <queue>
#include <string>
#include <vector>

#include "sabun/SabunTypes.h"
#include "tools/sabun/SfntFont.h"

namespace {

std::vector<uint8_t> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// For each position i of `target`, the length of the longest run starting
// there that also occurs somewhere in `source`.
std::vector<uint32_t> longestRuns(const uint8_t* source, size_t sn, const uint8_t* target,
                                  size_t tn) {
    const size_t n = sn + tn;
    std::vector<uint8_t> text(n);
    std::memcpy(text.data(), source, sn);
    std::memcpy(text.data() + sn, target, tn);
    std::vector<saidx_t> sa(n);
    divsufsort(text.data(), sa.data(), static_cast<saidx_t>(n));
    std::vector<saidx_t> rank(n);
    for (size_t k = 0; k < n; ++k) {
        rank[static_cast<size_t>(sa[k])] = static_cast<saidx_t>(k);
    }
    // Kasai: lcp[k] = common prefix of the suffixes at sa[k - 1] and sa[k].
    std::vector<uint32_t> lcp(n, 0);
    size_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t r = static_cast<size_t>(rank[i]);
        if (r == 0) {
            h = 0;
            continue;
        }
        const size_t j = static_cast<size_t>(sa[r - 1]);
        while (i + h < n && j + h < n && text[i + h] == text[j + h]) {
            ++h;
        }
        lcp[r] = static_cast<uint32_t>(h);
        if (h > 0) {
            --h;
        }
    }
    rank.clear();
    rank.shrink_to_fit();

    // A source suffix at p can only give a run of up to sn - p bytes (the
    // text goes on into the target past it). The nearest source suffixes in
    // suffix order share the longest prefixes; the walk goes on past a
    // clipped one while a farther one could still give more.
    std::vector<uint32_t> runs(tn, 0);
    for (size_t k = 0; k < n; ++k) {
        const size_t pos = static_cast<size_t>(sa[k]);
        if (pos < sn) {
            continue;
        }
        uint32_t best = 0;
        uint32_t common = UINT32_MAX;
        for (size_t m = k; m > 0 && common > best; --m) {
            common = std::min(common, lcp[m]);
            const size_t p = static_cast<size_t>(sa[m - 1]);
            if (p < sn) {
                best = std::max(best, std::min(common, static_cast<uint32_t>(sn - p)));
            }
        }
        common = UINT32_MAX;
        for (size_t m = k + 1; m < n && common > best; ++m) {
            common = std::min(common, lcp[m]);
            const size_t p = static_cast<size_t>(sa[m]);
            if (p < sn) {
                best = std::max(best, std::min(common, static_cast<uint32_t>(sn - p)));
            }
        }
        runs[pos - sn] = std::min(best, static_cast<uint32_t>(tn - (pos - sn)));
    }
    return runs;
}

// The cheapest instructions for one table: copies may overlap, so a copy
// started at k serves every end j in (k, k + run[k]].
uint64_t cheapestInstructions(const std::vector<uint32_t>& runs) {
    const size_t n = runs.size();
    constexpr uint64_t kInf = UINT64_MAX / 4;
    // closed[i]: [0, i) built and no insert open; open[i]: an insert open.
    std::vector<uint64_t> closed(n + 1, kInf);
    std::vector<uint64_t> open(n + 1, kInf);
    closed[0] = 0;
    using Entry = std::pair<uint64_t, size_t>;  // (cost after the copy, last end it serves)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> copies;
    for (size_t i = 0; i <= n; ++i) {
        while (!copies.empty() && copies.top().second < i) {
            copies.pop();
        }
        if (i > 0 && !copies.empty()) {
            closed[i] = std::min(closed[i], copies.top().first);
        }
        if (i == n) {
            break;
        }
        const uint64_t here = std::min(closed[i], open[i]);
        if (runs[i] > 0) {
            copies.push({here + kSabunCopySize, i + runs[i]});
        }
        open[i + 1] = std::min(open[i] + 1, closed[i] + kSabunInsertHeadSize + 1);
    }
    return std::min(closed[n], open[n]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sabun_floor OLD NEW\n");
        return 64;
    }
    const std::vector<uint8_t> oldBytes = readAll(argv[1]);
    const std::vector<uint8_t> newBytes = readAll(argv[2]);
    SfntFont oldFont;
    SfntFont newFont;
    std::string error;
    if (!oldFont.parse(oldBytes.data(), oldBytes.size(), error) ||
        !newFont.parse(newBytes.data(), newBytes.size(), error)) {
        std::fprintf(stderr, "bench_sabun_floor: %s\n", error.c_str());
        return 1;
    }
    uint64_t floor = kSabunHeaderSize + kSabunTagRecordSize * newFont.tables().size();
    for (const SfntFont::Table& t : newFont.tables()) {
        const SfntFont::Table* o = oldFont.findTable(t.tag);
        if (o == nullptr) {
            std::fprintf(stderr, "bench_sabun_floor: table sets differ\n");
            return 1;
        }
        const uint8_t* nd = newFont.tableData(t);
        const uint8_t* od = oldFont.tableData(*o);
        const bool bName = std::memcmp(t.tag, "name", 4) == 0;
        if (!bName && o->length == t.length && std::memcmp(od, nd, t.length) == 0) {
            continue;
        }
        uint64_t block = 8;
        if (bName) {
            block += kSabunInsertHeadSize + t.length;
        } else {
            block += cheapestInstructions(longestRuns(od, o->length, nd, t.length));
        }
        std::printf("table %s %llu\n", SfntFont::tagText(t.tag).c_str(),
                    static_cast<unsigned long long>(block));
        floor += block;
    }
    std::printf("floor %llu\n", static_cast<unsigned long long>(floor));
    return 0;
}
