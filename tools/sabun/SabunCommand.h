// The `sabun` command for font makers: apply, make and inspect. The
// command's output goes to the two streams it is given, so that the tests
// can run it in the same process.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class SabunCommand {
  public:
    static constexpr int kExitUsage = 64;
    // Exit code of make and inspect when they refuse or fail.
    static constexpr int kExitFailure = 1;

    // `args` without the program name. Returns the exit code.
    static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    // sabun apply INSTALLED SABUN OUT: the update job up to the temporary
    // file, with OUT as that file. Prints the result line (to `err` when the
    // job failed, with the cause of a failed read or write); returns the
    // code.
    static int32_t apply(const std::string& installed, const std::string& sabun,
                         const std::string& outPath, std::ostream& out, std::ostream& err);

    // sabun make OLD NEW -o OUT. Prints what it wrote to `out`, or why it
    // refused or failed to `err`.
    static int make(const std::string& oldPath, const std::string& newPath,
                    const std::string& outPath, std::ostream& out, std::ostream& err);

    // The usage lines of every verb; the help of the whole command; the help
    // of one verb (`sabun make --help`).
    static std::string usage();
    static std::string help();
    static std::string help(const std::string& verb);
};
