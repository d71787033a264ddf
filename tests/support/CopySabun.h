// Sabun files whose changed tables are made of copies out of the base's own
// tables, the way a font maker's diff makes them. Applied to a base they
// were not made for, such files carry the wrong base's bytes into the new
// font, which is what the image check is there to catch.
#pragma once

#include <vector>

#include "tests/support/TestBytes.h"

namespace hardening {

// Records for makeSabun that turn `oldFont` into `newFont`: a table equal in
// both passes unchanged; a changed table is built from copies of every run
// of at least 32 bytes it shares with the old table of the same tag, and
// inserts of the rest. Tables are matched by tag; the new font's directory
// order gives tablePos.
std::vector<testbytes::Record> copyRecordsFor(const testbytes::Bytes& oldFont,
                                              const testbytes::Bytes& newFont);

// A sabun file for two sound fonts of makeSoundFont: the CFF's leading
// structures (header, Name, Top DICT, String and Global Subr INDEXes) copied
// out of the base, the new CharStrings INDEX carried; other tables as
// recordsFor makes them.
testbytes::Bytes handMadeCopySabun(const testbytes::Bytes& base, const testbytes::Bytes& target);

// Bytes of the new tables that copies supply, over all records.
size_t copiedBytes(const std::vector<testbytes::Record>& records);

}  // namespace hardening
