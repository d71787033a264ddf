// Writes the whole-table sabun file of a font pair (every changed table as
// one insert): the largest sabun file apply meets, for the apply benchmark.
//
//   bench_whole_sabun OLD NEW OUT
#include <cstdio>
#include <string>

#include "tools/sabun/SabunWriter.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_whole_sabun OLD NEW OUT\n");
        return 64;
    }
    std::string error;
    if (!SabunWriter::writeWholeTables(argv[1], argv[2], argv[3], error)) {
        std::fprintf(stderr, "bench_whole_sabun: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
