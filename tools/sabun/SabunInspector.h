// `sabun inspect`: a sabun file's header and records, and with an installed
// font, whether the wizard would accept that font for the file and what
// applying it would give.
#pragma once

#include <ostream>
#include <string>

class SabunInspector {
  public:
    // Prints the report to `out`; problems that stop it go to `err`. False
    // when FILE cannot be read, is not a sabun file or does not load.
    static bool inspect(const std::string& path, const std::string& fontPath, std::ostream& out,
                        std::ostream& err);

    // createtime seconds as "YYYY-MM-DD hh:mm:ss UTC".
    static std::string timeText(uint64_t seconds);
    // The digest file beside the sabun file: its path and version (or why
    // it is not one), or that there is none.
    static std::string digestFileText(const std::string& sabunPath);
};
