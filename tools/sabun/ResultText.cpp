/*
 * Explains an update result code in one line, built in layers: the fixed meaning, then in
 * parentheses the reason the manager or its sabun object holds, then the system call that failed.
 * The reasons are read from the manager's state, so it must be the one that gave the code and must
 * not have started another run. An empty string from a helper means it has nothing to add, and the
 * callers then leave out the punctuation too.
 */
#include "tools/sabun/ResultText.h"

#include "engine/OpenTypeManager.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "sabun/MakeSabunData.h"
#include "tools/sabun/FailureCause.h"
#include "tools/sabun/SfntFont.h"

namespace {

// The text follows "CODE: " and may be followed by a parenthesis or a cause, so it ends without a
// full stop.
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

// Gives a fixed text even for an unlisted code, so line() can append the result without a null
// test.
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
    // Neither code is a failure, so no reason is looked for.
    if (code == kUpdateOK || code == kUpdateStopped) {
        return text;
    }
    // Asked for every failure code and before the other reasons: if the installed font did not
    // load, that is what the line reports.
    std::string why = fontLoadFailure(manager);
    if (!why.empty()) {
        return text + " (installed font: " + why + ")";
    }
    const TableDigest::Result digest = manager.getDigestResult();
    // The same code also stands for a font that was refused, so the digest result is named only
    // when it is one of these three. With another result the line keeps just its general meaning.
    if (code == kUpdateErrorFont && (digest == TableDigest::Result::kMismatch ||
                                     digest == TableDigest::Result::kUnreadable ||
                                     digest == TableDigest::Result::kMalformed)) {
        return text + " (sabun file: " + TableDigest::resultName(digest) + ")";
    }
    // The manager may have no sabun object, so the pointer is tested before its reason is read.
    if (code == kUpdateErrorSabun && manager.sabunObject() != nullptr) {
        why = sabunLoadFailure(*manager.sabunObject());
        if (!why.empty()) {
            return text + " (sabun file: " + why + ")";
        }
    }
    return text;
}

std::string ResultText::line(int32_t code, const OpenTypeManager& manager, const ApplyFiles& files,
                             const SystemFailure& failure) {
    const std::string cause = systemCause(code, manager, files, failure);
    return cause.empty() ? line(code, manager) : line(code, manager) + ": " + cause;
}

std::string ResultText::systemCause(int32_t code, const OpenTypeManager& manager,
                                    const ApplyFiles& files, const SystemFailure& failure) {
    using Access = FailureCause::Access;
    // Without a noted error there is no cause to name, whatever the manager reports.
    if (failure.error == 0) {
        return "";
    }
    // Only the steps that read or write a file can fail in a system call;
    // a refusal of the bytes themselves has its reason in the line.
    if (code == kUpdateErrorFont) {
        // One code covers two files here. The step that reports itself unreadable decides which
        // path is named: the installed font, or the digest file that belongs to the sabun file.
        if (manager.getLoadReason() == OpenTypeManager::LoadReason::kUnreadable) {
            return FailureCause::cannot(Access::Read, files.installed, failure);
        }
        if (manager.getDigestResult() == TableDigest::Result::kUnreadable) {
            return FailureCause::cannot(Access::Read, TableDigest::digestPath(files.sabun),
                                        failure);
        }
    } else if (code == kUpdateErrorSabun) {
        if (manager.sabunObject() != nullptr &&
            manager.sabunObject()->getLoadReason() == MakeSabunData::Reason::kUnreadable) {
            return FailureCause::cannot(Access::Read, files.sabun, failure);
        }
    } else if (code == kUpdateErrorWrite && !files.out.empty()) {
        // Reached only with an output path; when nothing is written there is no file to name and
        // the cause stays empty.
        return FailureCause::cannot(Access::Write, files.out, failure);
    }
    return "";
}

std::string ResultText::fontLoadFailure(const OpenTypeManager& manager) {
    using LoadReason = OpenTypeManager::LoadReason;
    const LoadReason reason = manager.getLoadReason();
    // A load that was never tried or was stopped on request has not failed, so it gives no reason,
    // just like a successful one.
    if (reason == LoadReason::kLoaded || reason == LoadReason::kNotLoaded ||
        reason == LoadReason::kStopped) {
        return "";
    }
    std::string text = OpenTypeManager::loadReasonName(reason);
    // A negative entry means that no single directory entry is to blame. Otherwise the text goes
    // on in the form ": directory entry 3 ('head')".
    if (manager.getLoadFailedEntry() >= 0) {
        text += ": directory entry " + std::to_string(manager.getLoadFailedEntry()) + " ('" +
                SfntFont::tagText(manager.getLoadFailedTag()) + "')";
    }
    return text;
}

std::string ResultText::sabunLoadFailure(const MakeSabunData& data) {
    using Reason = MakeSabunData::Reason;
    const Reason reason = data.getLoadReason();
    const int32_t failed = data.getFailedRecord();
    if (reason == Reason::kLoaded || reason == Reason::kNotLoaded) {
        return "";
    }
    // Only the record's number is given, such as "record 4 of 9", with the total taken from the
    // file's header. The record itself runs past the end, so it is not looked up for a tag.
    if (reason == Reason::kRecordOutside) {
        return "record " + std::to_string(failed) + " of " +
               std::to_string(data.getUpdateHeader().tagNum) + " runs past the end of the file";
    }
    // The range test guards recordAt(). A block failure with a number outside the records falls
    // through to the general name at the end.
    if ((reason == Reason::kBlockOffsetOutside || reason == Reason::kBlockOutside) &&
        failed >= 0 && failed < data.recordCount()) {
        const SabunTagObject& record = data.recordAt(failed);
        // Room for the four characters of a tag and the terminating null.
        char tag[5];
        record.getTagName(tag);
        const std::string which =
            "record " + std::to_string(failed) + " ('" + SfntFont::tagText(tag) + "')";
        // Here the block's start is already outside the file, so the offset is printed as the
        // value at fault. In the other case the block runs past the end, and the record alone is
        // named.
        if (reason == Reason::kBlockOffsetOutside) {
            return which + ": its instruction block offset " +
                   std::to_string(record.getUpdateTagTable().sabunOffset) +
                   " lies past the end of the file";
        }
        return which + ": its instruction block runs past the end of the file";
    }
    return MakeSabunData::reasonName(reason);
}
