#include "discovery/UpdateResultMessage.h"

#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "engine/OpenTypeTypes.h"

namespace {

constexpr const char* kCancelledMessage = "Tokiwaza R/M/Bの改訂を中止しました。";
// Result 2: %@ is the font's path.
constexpr const char* kFontReadFailedFormat =
    "改訂元\uFF08%@\uFF09ファイルの読み込みに失敗しました。";
// Result 7: follows the font's file name.
constexpr const char* kSabunReadFailedSuffix = "の改訂ファイルの読み込みに失敗しました。";
// Results 8 to 11: %@ is the font's file name.
constexpr const char* kNewFontFailedFormat =
    "新しいフォントファイル\uFF08%@\uFF09の作成に失敗しました。";
// Result 12: another run held the machine's lock for the whole wait; %@ is
// the font's file name.
constexpr const char* kBusyFormat =
    "ほかのTokiwaza R/M/Bの改訂が終わらないため、%@を改訂できませんでした。";
// Any other result, which no part of the update engine gives: %@ is the
// font's file name, %d the code.
constexpr const char* kUnknownResultFormat = "%@の改訂に失敗しました。\uFF08エラー %d\uFF09";

}  // namespace

std::string UpdateResultMessage::messageForUpdateResult(int32_t code,
                                                        const std::string& fontPath) {
    const std::string fileName = PathTool::lastPathComponent(fontPath);
    switch (code) {
        case kUpdateErrorFont:
            return TextFormat::format(kFontReadFailedFormat, {fontPath});
        case kUpdateStopped:
            return kCancelledMessage;
        case kUpdateErrorSabun:
            return fileName + kSabunReadFailedSuffix;
        case kUpdateErrorWrite:
        case kUpdateErrorSerial:
        case kUpdateErrorReplace:
        case kUpdateErrorTempDelete:
            return TextFormat::format(kNewFontFailedFormat, {fileName});
        case kUpdateErrorBusy:
            return TextFormat::format(kBusyFormat, {fileName});
        default:
            return TextFormat::format(kUnknownResultFormat, {fileName, static_cast<int64_t>(code)});
    }
}
