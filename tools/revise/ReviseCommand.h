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

#include "tools/revise/CommandText.h"

class AuditRecord;

class ReviseCommand {
  public:
    static constexpr int kExitUsage = 64;
    // The host folder holds no sabun file: the program is set up wrong
    // (EX_CONFIG of sysexits.h).
    static constexpr int kExitConfiguration = 78;

    // Where the command writes. `bProgress`: live progress on `err`, a
    // terminal whose width `columns` tells at each report (it may be
    // resized while the command runs); `bPlainProgress`: a terminal that
    // takes no cursor movement, where progress is plain lines. `audit`:
    // where each font's outcome is recorded (a run as root); null: nowhere.
    // `bAdministrator`: the command runs as root (a refused access then
    // needs no administrator).
    struct Streams {
        std::ostream& out;
        std::ostream& err;
        bool bProgress = false;
        size_t (*columns)() = nullptr;
        CommandText::Language language = CommandText::Language::English;
        bool bPlainProgress = false;
        AuditRecord* audit = nullptr;
        bool bAdministrator = false;
        // How long the run waits for another run on the machine, in
        // seconds (12 after that).
        double lockWait = 120.0;
    };

    // Runs the command with its arguments (the program name left out) and
    // returns the exit status: 0 when every found font was revised, none
    // was found or (without --yes) the list was made; else the update result
    // code of the font that failed or was stopped (2 to 11); 64 for a usage
    // error; 78 when there is no sabun file; 12 when another run held the
    // machine's run lock for the whole wait. Looks at the stop signals
    // (StopSignal) as the wizard looks at its Cancel button; installing them
    // is the caller's.
    static int run(const std::vector<std::string>& args, Streams streams);

    static const char* helpText(CommandText::Language language = CommandText::Language::English);
};
