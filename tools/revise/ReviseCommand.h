// tokiwaza-revise: the wizard's job without a window. It runs the wizard's
// search over the fixed local volumes with the host folder beside the
// program, lists what it found and, with --yes, revises every found font in
// order through the update run, stopping at the first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class ReviseCommand {
  public:
    static constexpr int kExitUsage = 64;

    // Where the command writes. `bProgress`: live progress on `err`, a
    // terminal whose width `columns` tells at each report (it may be
    // resized while the command runs).
    struct Streams {
        std::ostream& out;
        std::ostream& err;
        bool bProgress = false;
        size_t (*columns)() = nullptr;
    };

    // Runs the command with its arguments (the program name left out) and
    // returns the exit status: 0 when every found font was revised, none
    // was found or (without --yes) the list was made; else the update result
    // code of the font that failed or was stopped (2 to 11); 64 for a usage
    // error. Looks at the stop signals (StopSignal) as the wizard looks at
    // its Cancel button; installing them is the caller's.
    static int run(const std::vector<std::string>& args, Streams streams);

    static const char* helpText();
};
