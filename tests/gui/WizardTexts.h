// The wizard's texts as the user must see them, written out here
// independently of the program: ” is U+201D, ？ U+FF1F.
#pragma once

#include <string>

namespace wizardtest {

inline const std::string kStopQuestion =
    "フォントの改訂をを中止します。\n\n中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。";
inline const std::string kSearchStopQuestion =
    "Tokiwaza R/M/Bの検索を終了します。\nよろしいですか\uFF1F\n"
    "中止する場合は、\u201Dはい\u201Dボタン、\n"
    "中止しない場合は、\u201Dいいえ\u201Dボタンを押してください。";
inline const std::string kEndMessage =
    "Tokiwaza R/M/Bの改訂が正常に終了しました。\n"
    "改訂したフォントを有効にするために、システムを再起動します。\nよろしいですか\uFF1F";
inline const std::string kCancelled = "Tokiwaza R/M/Bの改訂を中止しました。";
inline const std::string kNoFonts =
    "改訂対象となるフォントが存在しません。\n改訂を開始できません";
inline const std::string kFontBookMessage =
    "\"Font Book\"が起動中ですので改訂\u30D7\u30ED\u30B0\u30E9\u30E0を起動できません。\n"
    "\"Font Book\"を終了してから\"Tokiwaza改訂\u30D5\u309A\u30ED\u30AF\u3099\u30E9\u30E0\"を"
    "起動してください。";

}  // namespace wizardtest
