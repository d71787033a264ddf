/*
 * Turns an update result code into the line the sabun command prints, with as much of the cause as
 * can be found. Each longer form builds on the shorter one: code and meaning, then one bracketed
 * reason taken from the manager, then the failed system call. The manager must be the one that ran
 * the job, since its state supplies the reason.
 */
#include "tools/sabun/ResultText.h"

#include "base/MessageCatalogue.h"
#include "discovery/UpdateResultMessage.h"
#include "engine/OpenTypeManager.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "sabun/MakeSabunData.h"

std::string ResultText::meaning(int32_t code) {
    return MessageCatalogue::of(Language::English).render(UpdateResultMessage::meaning(code));
}

std::string ResultText::line(int32_t code) {
    return std::to_string(code) + ": " + meaning(code);
}

std::string ResultText::line(int32_t code, const OpenTypeManager& manager) {
    std::string text = line(code);
    // Success and a stop have no failure to explain, so the manager is not asked.
    if (code == kUpdateOK || code == kUpdateStopped) {
        return text;
    }
    const FailureText english(FailureText::Language::English);
    std::string why = english.fontLoadFailure(manager);
    if (!why.empty()) {
        return text + " (installed font: " + why + ")";
    }
    const TableDigest::Result digest = manager.getDigestResult();
    // An absent or matching digest is no reason, so such a font error keeps its plain line.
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
                             const Cause& failure) {
    const std::string cause =
        FailureText(FailureText::Language::English).systemCause(code, manager, files, failure);
    return cause.empty() ? line(code, manager) : line(code, manager) + ": " + cause;
}
