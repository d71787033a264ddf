// The texts the wizard shows, byte for byte (the Japanese source texts of
// the translation, context "MainCtrl"). The quotation marks around
// はい and いいえ are U+201D. The messages for a failed or stopped run are
// UpdateResultMessage's, shared with tokiwaza-revise, but for those of a
// run through the privileged helper below.
#pragma once

#include <QtGlobal>

namespace wizardtext {

inline constexpr const char* kStopQuestion = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "フォントの改訂をを中止します。\n\n"
    "中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。");

inline constexpr const char* kNoFontsMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "改訂対象となるフォントが存在しません。\n改訂を開始できません");

inline constexpr const char* kSearchStopQuestion = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "Tokiwaza R/M/Bの検索を終了します。\n"
    "よろしいですか\uFF1F\n"
    "中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。");

inline constexpr const char* kEndMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "Tokiwaza R/M/Bの改訂が正常に終了しました。\n"
    "改訂したフォントを有効にするために、システムを再起動します。\n"
    "よろしいですか\uFF1F");

inline constexpr const char* kPercentFormat = "%d %%";
inline constexpr const char* kFullPercentFormat = "100 %%";

// A run through the privileged helper that did not take place: the
// authentication dialog was dismissed; polkit refused (a NO rule, a wrong
// password); pkexec or the helper could not be started.
inline constexpr const char* kHelperDismissedMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "管理者の認証が行われなかったため、フォントは改訂されていません。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。");
inline constexpr const char* kHelperNotAuthorizedMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "管理者の権限での改訂が認められなかったため、フォントは改訂されていません。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。");
inline constexpr const char* kHelperNotStartedMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "管理者の権限で改訂するためのプログラム\uFF08pkexec\uFF09を起動できなかったため、"
    "フォントは改訂されていません。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。");
// The helper ended before the run's result: each font is as it was or
// completely revised.
inline constexpr const char* kHelperFailedMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "管理者の権限で改訂するプログラムが途中で終了しました。\n"
    "改訂を終えたフォントは新しい版に、それ以外のフォントは元のままです。\n"
    "Tokiwaza R/M/Bの改訂を中止しました。");

// The first プログラム uses the single code points U+30D7 and U+30B0; in the
// quoted program name プ and グ are decomposed (U+30D5 U+309A, U+30AF U+3099).
inline constexpr const char* kFontBookMessage = QT_TRANSLATE_NOOP(
    "MainCtrl",
    "\"Font Book\"が起動中ですので改訂プログラムを起動できません。\n"
    "\"Font Book\"を終了してから\"Tokiwaza改訂\u30D5\u309Aロ\u30AF\u3099ラム\"を起動してください。");

// The name of Font Book's bundle, compared code unit by code unit.
inline constexpr const char16_t* kFontBookBundleName = u"Font Book.app";

}  // namespace wizardtext
