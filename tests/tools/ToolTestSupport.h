// Fixture paths and helpers shared by the tests of the sabun command.
#pragma once

#include <sys/types.h>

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

// How runBuilt starts the built command: in a working folder of its own,
// as another user (a copy of the command, which that user may run wherever
// the build folder lies), and in a mount namespace of its own with a 4 KiB tmpfs
// mounted at `volume` first (read only when asked), which goes with the
// namespace when the command ends. The working folder is entered before the
// user changes, so that relative paths reach it whatever its parents allow.
struct BuiltRun {
    bool bAsUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string volume;
    bool bReadOnly = false;
    std::string workingFolder;
    std::string stdoutPath;  // where stdout goes instead of the result (an existing file)
};
// Runs the built command in a child process with its own stdout and stderr;
// exit code -1 when it did not end by itself within 20 seconds.
CommandResult runBuilt(const std::vector<std::string>& args, const BuiltRun& how = {});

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
