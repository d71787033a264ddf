// `sabun make`: the sabun file that turns an installed revision OLD into
// NEW. Refuses what the format cannot express, diffs every changed table
// against the installed table of the same tag, checks the result by
// applying it to OLD with the engine, and writes it only when that check
// passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sabun/SabunWriter.h"

class SfntFont;

class SabunMaker {
  public:
    struct Summary {
        uint64_t fileSize = 0;
        uint32_t tables = 0;
        uint32_t changedTables = 0;
        uint64_t copies = 0;
        uint64_t copiedBytes = 0;
        uint64_t inserts = 0;
        uint64_t carriedBytes = 0;
    };

    // What the format cannot express, or what would give a font the wizard
    // cannot revise again. False with the reason.
    static bool checkPair(const SfntFont& oldFont, const SfntFont& newFont, std::string& error);

    // The document for a pair that passed checkPair.
    static bool makeDocument(const SfntFont& oldFont, const SfntFont& newFont, uint64_t createTime,
                             SabunDocument& document, std::string& error);

    // The whole verb: reads both fonts, refuses, diffs, self-checks and
    // writes OUT (which must not exist). Nothing is left at OUT on failure.
    static bool make(const std::string& oldPath, const std::string& newPath,
                     const std::string& outPath, uint64_t createTime, Summary& summary,
                     std::string& error);

    static Summary summarize(const SabunDocument& document);
};
