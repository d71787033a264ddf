// How the fuzz targets cut one input into the files they need, and the
// sabun file that passes every table of a loaded font through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/TableDigest.h"

class OpenTypeManager;

namespace fuzzinput {

using Bytes = std::vector<uint8_t>;

// A two-file input: a 4-byte big-endian length N, then the first file (N
// bytes, or what is left), then the second file (the rest).
void split(const uint8_t* data, size_t size, Bytes& first, Bytes& second);
// The inverse, for the seed corpora.
Bytes join(const Bytes& first, const Bytes& second);

// The largest new font or table length the assembly target lets the engine
// allocate. The engine holds a whole new font of the length a sabun file
// names (up to 2 GB); the target keeps to lengths it can run thousands of
// times a second.
inline constexpr uint32_t kMaxAllocation = 8u << 20;

// False when the sabun file names a font_length or an up_datalength above
// kMaxAllocation.
bool withinAllocationCap(const Bytes& sabun);

// Writes into the font's directory the checksum each table's bytes sum to,
// for every entry and table that lie inside it: the load refuses a font
// whose checksums are wrong, and a mutated font rarely has right ones.
void fitChecksums(Bytes& font);

// A sabun file for the font loaded in `manager`: one record per table,
// tablePos in directory order, no instruction block (the table passes
// unchanged) at its installed offset; font_length `fontLength`. Empty when
// the font has more tables than a sabun file can name.
Bytes passThroughSabun(const OpenTypeManager& manager, uint32_t fontLength);

// The tables the digest file target checks its input against: a table of
// 200 KiB and 3 bytes in uneven runs (several pieces at the smallest piece
// size), one of 3 bytes and an empty one. They live as long as the process.
const std::vector<TableDigest::Table>& digestTables();

}  // namespace fuzzinput
