// The meaning of each update result code, as the sabun command prints it.
#pragma once

#include <cstdint>
#include <string>

class ResultText {
  public:
    // One short English line; "unknown result code" for a code the engine
    // never gives.
    static const char* meaning(int32_t code);
    // "CODE: meaning".
    static std::string line(int32_t code);
};
