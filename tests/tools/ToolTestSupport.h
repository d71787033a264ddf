// Fixture paths and helpers shared by the tests of the sabun command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"

namespace tooltest {

std::string fixture(const std::string& name);
// Older and newer revision of a weight ("R", "M", "B").
std::string olderFixture(const std::string& weight);
std::string newerFixture(const std::string& weight);

struct CommandResult {
    int exitCode = 0;
    std::string out;
    std::string err;
};
// Runs the command in this process.
CommandResult runCommand(const std::vector<std::string>& args);

// The engine applying a sabun file to an installed font, in memory: the
// load with its serial number, then the assembly. `result` is the first
// code that is not kUpdateOK, else kUpdateOK; the image is cut to the
// font's length.
testbytes::Bytes applyInMemory(const std::string& installed, const std::string& sabun,
                               int32_t& result);

// NEW's tables compared with a revised font: every table equal except the
// name ID 13 string slots and checkSumAdjustment; every directory checksum
// right and the whole font summing to 0xB1B0AFBA. Empty when all holds,
// else what differs.
std::string compareRevised(const testbytes::Bytes& revised, const testbytes::Bytes& newer);

}  // namespace tooltest
