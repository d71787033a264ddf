// Turns a message id and its arguments into the sentence a program shows,
// in that program's language. The programs hand their renderer down, so
// that what reaches them (a progress callback's texts among it) is already
// in the interface language and nothing reads a sentence back.
#pragma once

#include <string>

#include "base/Message.h"

class MessageRenderer {
  public:
    virtual ~MessageRenderer() = default;
    virtual std::string render(const Message& message) const = 0;
};
