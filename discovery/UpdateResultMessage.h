// The message for the result of an update run: what the wizard shows after
// a failed or stopped run, and what tokiwaza-revise reports for it; and what
// each result code means, which the command and `sabun` print beside it.
#pragma once

#include <cstdint>
#include <string>

#include "base/Message.h"
#include "base/MessageRenderer.h"

class UpdateResultMessage {
  public:
    // The message for a non-zero update result code of the font at
    // `fontPath`.
    static Message forUpdateResult(int32_t code, const std::string& fontPath);
    // That message rendered; in Japanese when no renderer is handed in,
    // byte for byte the wizard's text (its parentheses full-width, U+FF08
    // and U+FF09).
    static std::string messageForUpdateResult(int32_t code, const std::string& fontPath,
                                              const MessageRenderer* renderer = nullptr);

    // What a result code means, for "result 7 (...)"; a code the engine
    // never gives is said to be unknown.
    static Message meaning(int32_t code);
};
