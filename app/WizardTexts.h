// The texts the wizard shows, byte for byte. The quotation marks around
// はい and いいえ are U+201D; the parentheses of the failure messages are
// full-width (U+FF08, U+FF09).
#pragma once

namespace wizardtext {

inline constexpr const char* kStopQuestion =
    "フォントの改訂をを中止します。\n\n"
    "中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。";

inline constexpr const char* kNoFontsMessage =
    "改訂対象となるフォントが存在しません。\n改訂を開始できません";

inline constexpr const char* kSearchStopQuestion =
    "Tokiwaza R/M/Bの検索を終了します。\n"
    "よろしいですか\uFF1F\n"
    "中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。";

inline constexpr const char* kEndMessage =
    "Tokiwaza R/M/Bの改訂が正常に終了しました。\n"
    "改訂したフォントを有効にするために、システムを再起動します。\n"
    "よろしいですか\uFF1F";

inline constexpr const char* kCancelledMessage = "Tokiwaza R/M/Bの改訂を中止しました。";

inline constexpr const char* kPercentFormat = "%d %%";
inline constexpr const char* kFullPercentFormat = "100 %%";

// Update result 2: %@ is the font's path.
inline constexpr const char* kFontReadFailedFormat =
    "改訂元\uFF08%@\uFF09ファイルの読み込みに失敗しました。";
// Update result 7: follows the font's file name.
inline constexpr const char* kSabunReadFailedSuffix = "の改訂ファイルの読み込みに失敗しました。";
// Update results 8 to 11: %@ is the font's file name.
inline constexpr const char* kNewFontFailedFormat =
    "新しいフォントファイル\uFF08%@\uFF09の作成に失敗しました。";
// Any other result, which no part of the update engine gives: %@ is the
// font's file name, %d the code.
inline constexpr const char* kUnknownResultFormat = "%@の改訂に失敗しました。\uFF08エラー %d\uFF09";

// The first プログラム uses the single code points U+30D7 and U+30B0; in the
// quoted program name プ and グ are decomposed (U+30D5 U+309A, U+30AF U+3099).
inline constexpr const char* kFontBookMessage =
    "\"Font Book\"が起動中ですので改訂プログラムを起動できません。\n"
    "\"Font Book\"を終了してから\"Tokiwaza改訂\u30D5\u309Aロ\u30AF\u3099ラム\"を起動してください。";

// The name of Font Book's bundle, compared code unit by code unit.
inline constexpr const char16_t* kFontBookBundleName = u"Font Book.app";

}  // namespace wizardtext
