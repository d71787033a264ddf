#include "tools/sabun/ResultText.h"

#include "engine/OpenTypeManager.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "sabun/MakeSabunData.h"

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

std::string ResultText::line(int32_t code, const OpenTypeManager& manager) {
    std::string text = line(code);
    if (code == kUpdateOK || code == kUpdateStopped) {
        return text;
    }
    const FailureText english(FailureText::Language::English);
    std::string why = english.fontLoadFailure(manager);
    if (!why.empty()) {
        return text + " (installed font: " + why + ")";
    }
    const TableDigest::Result digest = manager.getDigestResult();
    if (code == kUpdateErrorFont && (digest == TableDigest::Result::kMismatch ||
                                     digest == TableDigest::Result::kUnreadable ||
                                     digest == TableDigest::Result::kMalformed)) {
        return text + " (sabun file: " + TableDigest::resultName(digest) + ")";
    }
    if (code == kUpdateErrorSabun && manager.sabunObject() != nullptr) {
        why = english.sabunLoadFailure(*manager.sabunObject());
        if (!why.empty()) {
            return text + " (sabun file: " + why + ")";
        }
    }
    return text;
}

std::string ResultText::line(int32_t code, const OpenTypeManager& manager, const ApplyFiles& files,
                             const SystemFailure& failure) {
    const std::string cause = FailureText(FailureText::Language::English)
                                  .systemCause(code, manager, files,
                                               Cause::system(failure.error, failure.call));
    return cause.empty() ? line(code, manager) : line(code, manager) + ": " + cause;
}
