// Fixture paths and helpers shared by the tests of the sabun command.
#pragma once

#include <string>
#include <vector>

#include "tests/engine/TestBytes.h"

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

// NEW's tables compared with a revised font: every table equal except the
// name ID 13 string slots and checkSumAdjustment; every directory checksum
// right and the whole font summing to 0xB1B0AFBA. Empty when all holds,
// else what differs.
std::string compareRevised(const testbytes::Bytes& revised, const testbytes::Bytes& newer);

}  // namespace tooltest
