// The message for the result of an update run: what the wizard shows after
// a failed or stopped run, and what tokiwaza-revise reports for it.
#pragma once

#include <cstdint>
#include <string>

class UpdateResultMessage {
  public:
    // The message for a non-zero update result code of the font at
    // `fontPath`. The texts are shown byte for byte; their parentheses are
    // full-width (U+FF08, U+FF09).
    static std::string messageForUpdateResult(int32_t code, const std::string& fontPath);
};
