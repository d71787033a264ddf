#include "tools/sabun/ResultText.h"

#include "engine/OpenTypeTypes.h"

namespace {

struct Meaning {
    int32_t code;
    const char* text;
};

// Every code the engine produces, in one place.
constexpr Meaning kMeanings[] = {
    {kUpdateOK, "the font was revised and verified"},
    {kUpdateErrorFont,
     "the installed font cannot be loaded or is refused, has no serial number, or the sabun file "
     "does not fit it"},
    {kUpdateStopped, "stopped on request"},
    {kUpdateErrorSabun, "the sabun file cannot be loaded"},
    {kUpdateErrorWrite,
     "the new font cannot be written (the output file must not exist), an attribute cannot be "
     "set, or the verification failed"},
    {kUpdateErrorSerial, "the serial number does not fit into the new naming table"},
    {kUpdateErrorReplace,
     "the installed file may not be deleted, or the new font cannot be copied into its place"},
    {kUpdateErrorTempDelete, "the temporary file may not be deleted"},
};

}  // namespace

const char* ResultText::meaning(int32_t code) {
    for (const Meaning& m : kMeanings) {
        if (m.code == code) {
            return m.text;
        }
    }
    return "unknown result code";
}

std::string ResultText::line(int32_t code) {
    return std::to_string(code) + ": " + meaning(code);
}
