#include "discovery/UpdateResultMessage.h"

#include "base/MessageCatalogue.h"
#include "base/PathTool.h"
#include "engine/OpenTypeTypes.h"

Message UpdateResultMessage::forUpdateResult(int32_t code, const std::string& fontPath) {
    const std::string fileName = PathTool::lastPathComponent(fontPath);
    switch (code) {
        case kUpdateErrorFont:
            return Message(MessageId::kFontReadFailed, {fontPath});
        case kUpdateStopped:
            return Message(MessageId::kCancelled);
        case kUpdateErrorSabun:
            return Message(MessageId::kSabunReadFailed, {fileName});
        case kUpdateErrorWrite:
        case kUpdateErrorSerial:
        case kUpdateErrorReplace:
        case kUpdateErrorTempDelete:
            return Message(MessageId::kNewFontFailed, {fileName});
        case kUpdateErrorBusy:
            // Another run held the machine's lock for the whole wait.
            return Message(MessageId::kBusy, {fileName});
        default:
            // No part of the update engine gives another code.
            return Message(MessageId::kUnknownResult, {fileName, static_cast<int64_t>(code)});
    }
}

std::string UpdateResultMessage::messageForUpdateResult(int32_t code, const std::string& fontPath,
                                                        const MessageRenderer* renderer) {
    return MessageCatalogue::renderWith(renderer, forUpdateResult(code, fontPath));
}

Message UpdateResultMessage::meaning(int32_t code) {
    switch (code) {
        case kUpdateOK: return Message(MessageId::kMeaningRevised);
        case kUpdateErrorFont: return Message(MessageId::kMeaningFontRefused);
        case kUpdateStopped: return Message(MessageId::kMeaningStopped);
        case kUpdateErrorSabun: return Message(MessageId::kMeaningSabunUnreadable);
        case kUpdateErrorWrite: return Message(MessageId::kMeaningWriteFailed);
        case kUpdateErrorSerial: return Message(MessageId::kMeaningSerialTooLong);
        case kUpdateErrorReplace: return Message(MessageId::kMeaningReplaceFailed);
        case kUpdateErrorTempDelete: return Message(MessageId::kMeaningTemporaryKept);
        case kUpdateErrorBusy: return Message(MessageId::kMeaningBusy);
        default: return Message(MessageId::kMeaningUnknown);
    }
}
