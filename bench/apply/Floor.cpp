// The floor of applying a sabun file: what building a font of the same size
// in memory and writing it costs at the least. Maps the font, takes one
// fresh image, copies the font into it, sums its words once and writes it
// to a new file. With --no-image, the floor of the apply as it is built:
// no image at all, the words summed where the mapped font lies and the file
// written from the mapping with pwritev, in runs of 1 MiB.
//
//   bench_apply_floor [--huge] [--populate] [--no-image]
//                     [--advise willneed|populate-read] FONT OUT
//   bench_apply_floor --start
//
// --start does nothing: the cost of starting the program, beside which the
// start of `sabun` shows what of apply's time is its start.
// --huge asks for huge pages for the image; --populate has the kernel fault
// all of the image in at once (MADV_POPULATE_WRITE) before it is written;
// --advise tells the kernel first that the whole mapped font will be read
// (MADV_WILLNEED: read ahead into the page cache; MADV_POPULATE_READ: map
// every page at once), the two ways of keeping a first run after an idle
// pause from faulting the mapping page by page.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>
#include <cstring>

#include "engine/TableChecksum.h"

int main(int argc, char** argv) {
    bool huge = false;
    bool populate = false;
    bool noImage = false;
    const char* advise = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--start") == 0) {
        return 0;
    }
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--advise") == 0 && first + 1 < argc) {
            advise = argv[++first];
            continue;
        }
        noImage = noImage || std::strcmp(argv[first], "--no-image") == 0;
        huge = huge || std::strcmp(argv[first], "--huge") == 0;
        populate = populate || std::strcmp(argv[first], "--populate") == 0;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: bench_apply_floor [--huge] [--populate] [--no-image] "
                             "[--advise willneed|populate-read] FONT OUT\n");
        return 64;
    }
    const int in = ::open(argv[first], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || st.st_size <= 0) {
        std::perror(argv[first]);
        return 1;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* font = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
    if (font != MAP_FAILED && advise != nullptr) {
        const int advice = std::strcmp(advise, "willneed") == 0 ? MADV_WILLNEED : MADV_POPULATE_READ;
        if (::madvise(font, size, advice) != 0) {
            std::perror("madvise");
        }
    }
    if (noImage) {
        if (font == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        const uint32_t sum = TableChecksum::ofTable(static_cast<const uint8_t*>(font), size);
        const int out = ::open(argv[first + 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            std::perror(argv[first + 1]);
            return 1;
        }
        constexpr size_t kRun = 1024 * 1024;
        std::vector<struct iovec> runs;
        for (size_t at = 0; at < size; at += kRun) {
            runs.push_back(iovec{static_cast<uint8_t*>(font) + at, std::min(kRun, size - at)});
        }
        size_t done = 0;
        size_t next = 0;
        while (next < runs.size()) {
            const int count = static_cast<int>(std::min<size_t>(runs.size() - next, IOV_MAX));
            const ssize_t n = ::pwritev(out, runs.data() + next, count, static_cast<off_t>(done));
            if (n <= 0) {
                std::perror("pwritev");
                return 1;
            }
            done += static_cast<size_t>(n);
            size_t left = static_cast<size_t>(n);
            while (left > 0 && next < runs.size()) {
                const size_t take = std::min(left, runs[next].iov_len);
                runs[next].iov_base = static_cast<uint8_t*>(runs[next].iov_base) + take;
                runs[next].iov_len -= take;
                left -= take;
                if (runs[next].iov_len == 0) {
                    ++next;
                }
            }
        }
        ::close(out);
        std::printf("%08x\n", sum);
        return 0;
    }
    const size_t imageSize = (size + 3) / 4 * 4;
    void* image =
        ::mmap(nullptr, imageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (font == MAP_FAILED || image == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    if (huge) {
        ::madvise(image, imageSize, MADV_HUGEPAGE);
    }
    if (populate) {
        ::madvise(image, imageSize, MADV_POPULATE_WRITE);
    }
    std::memcpy(image, font, size);
    const uint32_t sum = TableChecksum::ofTable(static_cast<const uint8_t*>(image), size);
    const int out = ::open(argv[first + 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        std::perror(argv[first + 1]);
        return 1;
    }
    const auto* p = static_cast<const uint8_t*>(image);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(out, p, left);
        if (n <= 0) {
            std::perror("write");
            return 1;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(out);
    std::printf("%08x\n", sum);
    return 0;
}
