// The meaning of each update result code, as the sabun command prints it.
#pragma once

#include <cstdint>
#include <string>

class MakeSabunData;
class OpenTypeManager;

class ResultText {
  public:
    // One short English line; "unknown result code" for a code the engine
    // never gives.
    static const char* meaning(int32_t code);
    // "CODE: meaning".
    static std::string line(int32_t code);
    // "CODE: meaning", and for a failed load of the installed font or of
    // the sabun file, why, as the engine and the loader tell it.
    static std::string line(int32_t code, const OpenTypeManager& manager);
    // Why the installed font did not load; empty when it did.
    static std::string fontLoadFailure(const OpenTypeManager& manager);
    // Why the sabun file did not load; empty when it did.
    static std::string sabunLoadFailure(const MakeSabunData& data);
};
