/*
 * Turns the recorded failure of a font revision into one sentence in English or Japanese. There
 * are two ways in. For an update run, cause() first asks reasonText() for what the engine found
 * wrong in the bytes, and without such a reason it joins the text of the failed step to that of
 * the system error. For the maker's tool, the load functions and systemCause() read what the
 * manager and the sabun object still hold from their last attempt, so they must be called before
 * either is used again. Engine reasons arrive as plain integers and are cast back to their enums.
 * An empty string means there is nothing to add.
 */
#include "discovery/FailureText.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/HexText.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "engine/FontImageCheck.h"
#include "engine/OpenTypeManager.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "engine/TableLayout.h"
#include "platform/Platform.h"
#include "sabun/MakeSabunData.h"

namespace {

// One system error with its text in both languages. Rows are matched by number, so their order
// carries no meaning.
struct ErrorText {
    int error;
    const char* english;
    const char* japanese;
};
// The errors a revision meets most; the English is the system's own text.
constexpr ErrorText kErrorTexts[] = {
    {ENOSPC, "No space left on device", "ボリュームに空き領域がありません"},
    {EDQUOT, "Disk quota exceeded", "ディスクの使用量の上限を超えました"},
    {EACCES, "Permission denied", "アクセス権がありません"},
    {EPERM, "Operation not permitted", "この操作は許可されていません"},
    {EROFS, "Read-only file system", "読み出し専用のファイルシステムです"},
    {ENOENT, "No such file or directory", "そのファイルまたはフォルダはありません"},
    {EEXIST, "File exists", "ファイルがすでにあります"},
    {EISDIR, "Is a directory", "フォルダです"},
    {ENOTDIR, "Not a directory", "フォルダではありません"},
    {ELOOP, "Too many levels of symbolic links", "シンボリックリンクです"},
    {EIO, "Input/output error", "入出力エラーです"},
    {ENOMEM, "Cannot allocate memory", "メモリが足りません"},
    {EBUSY, "Device or resource busy", "使用中です"},
    {EXDEV, "Invalid cross-device link", "別のボリュームです"},
};

// What could not be done in each step: English and Japanese, "%@" the file
// or folder it was done on.
struct StepText {
    // The key of the row; stepText() returns the first row that has it.
    UpdateStep step;
    // The fixed name handed out by stepName(). It is the same in both languages, so it can
    // identify a step whatever the user reads.
    const char* name;
    const char* english;
    const char* japanese;
};
// A row holds "%@" once in both languages or, as for the lock, in neither. What fills it differs
// by step: cause() puts in the font's path unless its switch picks the file name, the font's
// folder or the temporary folder. A new row whose text speaks of another place needs a case there
// too.
constexpr StepText kStepTexts[] = {
    {UpdateStep::Lock, "lock", "another revision run on this machine did not end within the wait",
     "この機械のほかの改訂が待つ間に終わりませんでした"},
    {UpdateStep::OpenFont, "open-font", "cannot open %@", "%@を開けません"},
    {UpdateStep::FollowLink, "follow-link",
     "will not follow the link to %@: it belongs to another user, or leads where the search "
     "does not go",
     "%@へのリンクをたどりません。ほかのユーザーのリンクか、検索の入らない場所へのリンクです"},
    {UpdateStep::ReadFont, "read-font", "cannot read %@", "%@を読み込めません"},
    {UpdateStep::ReadSabun, "read-sabun", "cannot read the sabun file for %@",
     "%@の改訂ファイルを読み込めません"},
    {UpdateStep::Assemble, "assemble",
     "cannot build the new font for %@: the sabun file does not fit it, or the result is not sound",
     "%@の新しいフォントを作れません。改訂ファイルが合わないか、結果が正しいフォントになりません"},
    {UpdateStep::WriteTemporary, "write-temporary",
     "cannot write the new font into the temporary folder %@",
     "新しいフォントを一時フォルダ%@に書き込めません"},
    {UpdateStep::Stage, "stage", "cannot copy the new font into %@",
     "新しいフォントを%@にコピーできません"},
    {UpdateStep::SetAttributes, "set-attributes", "cannot give the new font the attributes of %@",
     "新しいフォントに%@の属性を設定できません"},
    {UpdateStep::Verify, "verify", "cannot verify the new font beside %@",
     "%@の横の新しいフォントを検証できません"},
    {UpdateStep::Replace, "replace", "cannot put the new font in place of %@",
     "新しいフォントを%@と置き換えられません"},
    {UpdateStep::RemoveTemporary, "remove-temporary",
     "cannot remove the temporary file in %@", "一時フォルダ%@の一時ファイルを削除できません"},
};

// Gives the row of a step, or null for a step without one; both callers check for null.
const StepText* stepText(UpdateStep step) {
    for (const StepText& text : kStepTexts) {
        if (text.step == step) {
            return &text;
        }
    }
    return nullptr;
}

// The Japanese of a reason; the English is the name its owner gives it.
template <typename Reason>
struct ReasonText {
    Reason reason;
    const char* japanese;
};

using LoadReason = OpenTypeManager::LoadReason;
using IdentityReason = OpenTypeManager::IdentityReason;
// japaneseOf() searches this table whichever language is wanted, so a reason without a row stays
// silent in English as well. The kUnreadable row serves fontLoadFailure(); reasonText() returns
// before it would look that reason up.
constexpr ReasonText<LoadReason> kLoadTexts[] = {
    {LoadReason::kUnreadable, "ファイルを読み込めません"},
    {LoadReason::kNotCff,
     "CFF のアウトラインを持つ OpenType フォントではありません\uFF08\"OTTO\" のヘッダがありません\uFF09"},
    {LoadReason::kDirectoryOutside, "テーブルディレクトリがファイルの終わりを越えています"},
    {LoadReason::kTagNotAccepted, "改訂できるフォントが持たないテーブルがあります"},
    {LoadReason::kTableOutside, "テーブルがファイルの終わりを越えています"},
    {LoadReason::kTableChecksum, "テーブルのチェックサムが違います\uFF08フォントが壊れています\uFF09"},
    {LoadReason::kNoSerialNumber, "Macintosh のシリアル番号\uFF08名前 ID 13\uFF09のレコードがありません"},
};

using SabunReason = MakeSabunData::Reason;
// As with the font's reasons, a missing row silences both languages. The kRecordOutside row serves
// the update run only, since sabunLoadFailure() builds a longer sentence for it. The two block
// rows also serve sabunLoadFailure() when the failed record is not among those loaded.
constexpr ReasonText<SabunReason> kSabunTexts[] = {
    {SabunReason::kUnreadable, "ファイルを読み込めません"},
    {SabunReason::kEmpty, "ファイルが空です"},
    {SabunReason::kTooLong, "ファイルが 2 GB より長いです"},
    {SabunReason::kOutOfMemory, "メモリが足りません"},
    {SabunReason::kShortHeader, "53 バイトのヘッダより短いファイルです"},
    {SabunReason::kRecordOutside, "改訂ファイルのタグレコードがファイルの終わりを越えています"},
    {SabunReason::kBlockOffsetOutside, "命令ブロックのオフセットがファイルの終わりを越えています"},
    {SabunReason::kBlockOutside, "命令ブロックがファイルの終わりを越えています"},
};

using DigestResult = TableDigest::Result;
// Only failures have rows. For another result reasonText() returns an empty string, and cause()
// then falls back to the text of the step.
constexpr ReasonText<DigestResult> kDigestTexts[] = {
    {DigestResult::kMismatch, "作り直したテーブルがダイジェストファイルと一致しません"},
    {DigestResult::kUnreadable, "ダイジェストファイルを読み込めません"},
    {DigestResult::kMalformed, "ダイジェストファイルの形式が正しくありません"},
};

using LayoutFault = TableLayout::Fault;
// Unlike ReasonText, this holds the English too, so reasonText() searches the table itself and
// does not go through japaneseOf().
struct LayoutText {
    LayoutFault fault;
    const char* english;
    const char* japanese;
};
constexpr LayoutText kLayoutTexts[] = {
    {LayoutFault::kTableOutside, "a table reaches past the end of the font",
     "テーブルがフォントの終わりを越えています"},
    {LayoutFault::kTableMisaligned, "a table's offset is not a multiple of 4",
     "テーブルのオフセットが 4 の倍数ではありません"},
    {LayoutFault::kTableOverlapsDirectory, "a table starts inside the header or the directory",
     "テーブルがヘッダかディレクトリの中で始まります"},
    {LayoutFault::kFontLength, "the font's length does not fit its tables",
     "フォントの長さがテーブルに合いません"},
    {LayoutFault::kTableOverlap, "two tables share bytes", "二つのテーブルが重なっています"},
    {LayoutFault::kNoMemory, "out of memory", "メモリが足りません"},
};

// The table is taken as a reference to an array, which lets the compiler deduce N and the loop
// cover every row; a pointer would lose the length. Null tells the caller that the reason has no
// text.
template <typename Reason, size_t N>
const char* japaneseOf(const ReasonText<Reason> (&texts)[N], Reason reason) {
    for (const ReasonText<Reason>& text : texts) {
        if (text.reason == reason) {
            return text.japanese;
        }
    }
    return nullptr;
}

// The four bytes of a tag the engine holds with a terminator (five bytes).
std::string tagOf(const char* tag) { return std::string(tag, 4); }

}  // namespace

// A tag comes from the bytes of a file and may hold bytes that do not print, so the sentences here
// pass it through this function before showing it.
std::string FailureText::tagText(const std::string& tag) { return HexText::printable(tag); }

// Looks in the table first, because only the table has Japanese. An error outside it gets glibc's
// description, which is English whatever the language: EPIPE reads "Broken pipe" in a Japanese
// sentence too.
std::string FailureText::errorText(int error) const {
    for (const ErrorText& text : kErrorTexts) {
        if (text.error == error) {
            return pick(text.english, text.japanese);
        }
    }
    const char* description = strerrordesc_np(error);
    if (description != nullptr) {
        return description;
    }
    // glibc gives null for a number it does not know, so 5000 becomes "system error 5000".
    return pick("system error ", "システムのエラー ") + std::to_string(error);
}

// Null for a step without a row, so the caller must check before printing.
const char* FailureText::stepName(UpdateStep step) {
    const StepText* text = stepText(step);
    return text != nullptr ? text->name : nullptr;
}

// The symbol of the error, such as "EACCES". Zero means that no error was recorded and gives null,
// as does a number glibc does not know.
const char* FailureText::errorName(int error) {
    return error != 0 ? strerrorname_np(error) : nullptr;
}

// Builds the engine's reason and, when the entry is known, where in the font it was met. Entry 3
// with the tag "name" adds ": directory entry 3 ('name')". A negative entry means that no single
// entry is to blame, and the tag is then left out as well.
std::string FailureText::loadReasonText(int32_t reason, int32_t entry, const std::string& tag) const {
    const auto load = static_cast<LoadReason>(reason);
    const char* japanese = japaneseOf(kLoadTexts, load);
    if (japanese == nullptr) {
        return std::string();
    }
    std::string text = isJapanese() ? japanese : OpenTypeManager::loadReasonName(load);
    if (entry >= 0) {
        text += isJapanese() ? "\uFF1Aディレクトリの項目 " + std::to_string(entry) + "\uFF08'" +
                                   tagText(tag) + "'\uFF09"
                             : ": directory entry " + std::to_string(entry) + " ('" +
                                   tagText(tag) + "')";
    }
    return text;
}

// The counterpart of loadReasonText() for the sabun file, except that the tag may be empty while
// the record is known. Record 12 gives ": record 12", and with the tag "name" it gives ": record
// 12 ('name')". A negative record adds nothing.
std::string FailureText::sabunReasonText(int32_t reason, int32_t record,
                                         const std::string& tag) const {
    const auto sabun = static_cast<SabunReason>(reason);
    const char* japanese = japaneseOf(kSabunTexts, sabun);
    if (japanese == nullptr) {
        return std::string();
    }
    std::string text = isJapanese() ? japanese : MakeSabunData::reasonName(sabun);
    if (record >= 0) {
        std::string which = pick("record ", "レコード ") + std::to_string(record);
        if (!tag.empty()) {
            which += isJapanese() ? "\uFF08'" + tagText(tag) + "'\uFF09" : " ('" + tagText(tag) + "')";
        }
        text += pick(": ", "\uFF1A") + which;
    }
    return text;
}

// This one never returns an empty string: a code without a case of its own falls to the general
// sentence at the end. An identity failure therefore always takes the reason branch in cause(),
// not the step branch.
std::string FailureText::identityReasonText(int32_t reason) const {
    switch (static_cast<IdentityReason>(reason)) {
        case IdentityReason::kUnreadable:
            return pick("the file cannot be read", "ファイルを読み込めません");
        case IdentityReason::kNotCff:
            return pick("not an OpenType font with CFF outlines",
                        "CFF アウトラインの OpenType フォントではありません");
        case IdentityReason::kDirectoryOutside:
            return pick("the table directory runs past the end of the file (the font is damaged)",
                        "テーブルディレクトリがファイルの終わりを越えています（フォントが壊れています）");
        case IdentityReason::kNoHead:
            return pick("no head table within the file (the font is damaged)",
                        "ファイルの中に head テーブルがありません（フォントが壊れています）");
        case IdentityReason::kNewerRevision:
            return pick("the font is past the revision the sabun file revises",
                        "フォントは改訂ファイルが改訂する版より新しい版です");
        case IdentityReason::kNoFullName:
            return pick("no Macintosh full name (name ID 4) tells which font it is",
                        "どのフォントかを示す Macintosh のフルネーム（name ID 4）がありません");
        case IdentityReason::kOtherFont:
            return pick("another font under this file name: its full name is not the one the "
                        "sabun file revises",
                        "このファイル名の別のフォントです。フルネームが改訂ファイルの改訂する"
                        "フォントと違います");
        // An accepted font has no reason to tell, so it shares the general sentence below. Listing
        // it instead of writing a default lets the compiler warn when a new reason has no case.
        case IdentityReason::kAccepted:
            break;
    }
    return pick("the font is not the revision the sabun file revises",
                "改訂ファイルが改訂する版のフォントではありません");
}

// Gives the engine's part of the sentence, or an empty string when the failure is one of the
// system or has no text here. cause() chooses its whole form by that difference, so a new kind of
// cause must return empty if the step and the system error are to be shown.
std::string FailureText::reasonText(const Failure& failure) const {
    const Cause& cause = failure.cause;
    // What the object of a reason without a text of its own adds: the
    // installed font's directory entry, else the sabun record, with the
    // table's tag; a layout fault names its table alone.
    std::string object;
    if (failure.entry >= 0) {
        object = pick("directory entry ", "ディレクトリの項目 ") + std::to_string(failure.entry);
    } else if (failure.instruction >= 0 && cause.kind != CauseKind::kLayout) {
        object = pick("record ", "レコード ") + std::to_string(failure.instruction);
    }
    // The tag goes in brackets behind a number, or stands alone as a table. Record 7 with the tag
    // "name" gives "record 7 ('name')"; without a number it gives "table 'name'".
    if (!failure.tag.empty()) {
        std::string tag(1, '\'');
        tag += tagText(failure.tag);
        tag += '\'';
        object = !object.empty() ? (isJapanese() ? object + "\uFF08" + tag + "\uFF09"
                                                 : object + " (" + tag + ")")
                 : isJapanese()  ? "テーブル " + tag
                                 : "table " + tag;
    }
    // Puts the object behind a reason. An empty reason stays empty even when the object is known,
    // since cause() would otherwise take the object alone for a reason.
    const auto withObject = [&](std::string text) {
        if (!text.empty() && !object.empty()) {
            text += pick(": ", "\uFF1A") + object;
        }
        return text;
    };

    // There is no default, so the compiler can point out a kind that was added without a case.
    switch (cause.kind) {
        case CauseKind::kNone:
        case CauseKind::kSystem:
        case CauseKind::kRefused:
            return std::string();
        case CauseKind::kFontLoad:
            // A font that cannot be read says so in its step.
            if (static_cast<LoadReason>(cause.code) == LoadReason::kUnreadable) {
                return std::string();
            }
            // Passed on without withObject(), because loadReasonText() names the directory entry
            // itself and it would otherwise appear twice. The sabun case below does the same with
            // its record.
            return loadReasonText(cause.code, failure.entry, failure.tag);
        case CauseKind::kSabunLoad:
            // As with the font, an unreadable sabun file is left to the step text, where the
            // system error tells why.
            if (static_cast<SabunReason>(cause.code) == SabunReason::kUnreadable) {
                return std::string();
            }
            return sabunReasonText(cause.code, failure.instruction, failure.tag);
        case CauseKind::kSoundness: {
            const auto reason = static_cast<FontImageCheck::Reason>(cause.code);
            return withObject(pick("the new font is not sound: ",
                                   "新しいフォントが正しいフォントになりません\uFF1A") +
                              std::string(FontImageCheck::reasonName(reason)));
        }
        case CauseKind::kLayout:
            for (const LayoutText& text : kLayoutTexts) {
                if (text.fault == static_cast<LayoutFault>(cause.code)) {
                    return withObject(pick("the sabun file lays out a broken font: ",
                                           "改訂ファイルが作るフォントの配置が壊れています\uFF1A") +
                                      std::string(pick(text.english, text.japanese)));
                }
            }
            // Reached when no row matches the fault: the sentence then says only that the layout
            // is broken, still with the table if its tag is known.
            return withObject(pick("the sabun file lays out a broken font",
                                   "改訂ファイルが作るフォントの配置が壊れています"));
        case CauseKind::kDigest: {
            const auto result = static_cast<DigestResult>(cause.code);
            const char* japanese = japaneseOf(kDigestTexts, result);
            if (japanese == nullptr) {
                return std::string();
            }
            return withObject(isJapanese() ? japanese : TableDigest::resultName(result));
        }
        case CauseKind::kIdentity:
            return withObject(identityReasonText(cause.code));
        case CauseKind::kSerial:
            return pick("the serial number does not fit the new name table",
                        "シリアル番号が新しい名前テーブルに収まりません");
        case CauseKind::kAssembly:
            return withObject(pick("a sabun instruction does not fit the installed font",
                                   "改訂ファイルの命令がインストールされたフォントに合いません"));
    }
    return std::string();
}

// Makes the sentence in one of two forms. With an engine reason it is what could not be done
// followed by that reason, and neither the system error nor the administrator hint is added.
// Without one it is the text of the step, then the system error, then the hint. It is empty if the
// step has no text, there is no error and the replacement was not refused.
std::string FailureText::cause(const Failure& failure, const std::string& fontPath,
                               const std::string& temporaryFolder, bool bAdministrator) const {
    const Cause& cause = failure.cause;
    const UpdateStep step = failure.step;
    // From here on zero stands for "no system error"; the stored number counts only when the cause
    // says it has one.
    const int error = cause.hasError() ? cause.error : 0;
    const std::string folder = PathTool::deletingLastPathComponent(fontPath);
    const std::string fileName = PathTool::lastPathComponent(fontPath);

    // An engine's reason says what it is; it goes with what could not be
    // done because of it.
    const std::string reason = reasonText(failure);
    if (!reason.empty()) {
        std::string what;
        switch (cause.kind) {
            case CauseKind::kFontLoad:
            case CauseKind::kIdentity:
                what = TextFormat::format(pick("cannot revise %@", "%@を改訂できません"), {fontPath});
                break;
            case CauseKind::kSabunLoad:
                // The file name is enough here, as the text speaks of the sabun file that belongs
                // to the font and not of the font's own place.
                what = TextFormat::format(pick("cannot read the sabun file for %@",
                                               "%@の改訂ファイルを読み込めません"),
                                          {fileName});
                break;
            // Reached by the kinds that fail while the new font is built or checked: soundness,
            // layout, digest, serial number and assembly.
            default:
                what = TextFormat::format(
                    pick("cannot build the new font for %@", "%@の新しいフォントを作れません"),
                    {fontPath});
                break;
        }
        return isJapanese() ? what + "\uFF08" + reason + "\uFF09" : what + ": " + reason;
    }

    std::string what;
    if (const StepText* text = stepText(step)) {
        // A view, so no path is copied. The strings it may point to are parameters or locals of
        // this function and outlive the call that formats them.
        std::string_view on = fontPath;
        switch (step) {
            case UpdateStep::ReadSabun: on = fileName; break;
            case UpdateStep::WriteTemporary:
            case UpdateStep::RemoveTemporary: on = temporaryFolder; break;
            case UpdateStep::Stage: on = folder; break;
            default: break;
        }
        // A step without a row gets the general sentence below, but only if a system error gives
        // it something to report.
        what = TextFormat::format(pick(text->english, text->japanese), {on});
    } else if (error != 0) {
        what = TextFormat::format(pick("cannot revise %@", "%@を改訂できません"), {fontPath});
    }

    const bool bAccessRefused = error == EACCES || error == EPERM;
    // A link that is not followed is a rule of the search, and its step text explains it. Leaving
    // it out here keeps the administrator hint away from it.
    const bool bRefused = bAccessRefused && step != UpdateStep::FollowLink;
    // The update job asks whether the installed file may be replaced before
    // it tries: a "no" there is the job's own, not a system call's error.
    const bool bMayNotReplace =
        failure.result == kUpdateErrorReplace &&
        (error == 0 || (cause.kind == CauseKind::kRefused && bAccessRefused &&
                        step == UpdateStep::Replace));
    // Replaces the text of the step. A cause of kind kRefused with EACCES at the Replace step
    // reads "this user may not replace" the font. The same error as kSystem keeps the step's text
    // and gets "Permission denied" behind it. A refusal with another error, such as EROFS, also
    // keeps its step and error text.
    if (bMayNotReplace) {
        what = TextFormat::format(
            pick("this user may not replace %@", "このユーザーは%@を置き換えられません"), {fontPath});
    }
    if (what.empty()) {
        return std::string();
    }
    std::string sentence = what;
    // A refused link and a refused replacement have said why already.
    if (error != 0 && !bMayNotReplace && step != UpdateStep::FollowLink) {
        // The platform gives EINVAL for a name that is not a regular file.
        const bool bNotRegular = error == EINVAL && step == UpdateStep::OpenFont;
        // At the OpenFont step the system's text for EINVAL would be "Invalid argument", which
        // tells the user nothing about the file.
        const std::string why = bNotRegular ? pick("not a regular file", "通常のファイルではありません")
                                            : errorText(error);
        sentence += isJapanese() ? "\uFF08" + why + "\uFF09" : ": " + why;
    }
    // The hint is for failures where rights are the obstacle: EACCES, EPERM or a refused
    // replacement. A full disk or a read-only file system gets none, and neither does a user who
    // already is an administrator. A non-administrator whose Stage step meets EACCES reads that
    // the font cannot be copied into its folder, then "Permission denied", then the hint.
    if (!bAdministrator && (bRefused || bMayNotReplace)) {
        // The wizard's sentence ends with the short hint, as advice to use the wizard would make
        // no sense inside it.
        if (m_speaker == Speaker::Wizard) {
            return sentence + pick("; an administrator is needed", "。管理者の権限が必要です");
        }
        sentence += pick(
            "; an administrator is needed: run sudo tokiwaza-revise, or use the wizard, which "
            "asks through polkit",
            "。管理者の権限が必要です。sudo tokiwaza-revise で実行するか、polkit で認証を求める"
            "ウィザードを使ってください");
    }
    return sentence;
}

// --- The maker's tool ----------------------------------------------------------------

std::string FailureText::systemText(Access access, const std::string& path,
                                    const Cause& cause) const {
    // Empty when the cause holds no system error; cannot() then ends its line without a reason.
    if (!cause.hasError()) {
        return std::string();
    }
    // The platform refuses to read anything but a regular file; for a pipe
    // or a device it gives EINVAL, whose own text would mislead.
    if (access == Access::Read && cause.error == EINVAL) {
        return pick("not a regular file", "通常のファイルではありません");
    }
    // A new file is created exclusively, so a folder at its name fails as
    // one that exists; say what is there.
    if (access == Access::Write && cause.error == EEXIST) {
        Platform& platform = Platform::instance();
        bool bFolder = false;
        // A symbolic link keeps "File exists", even one that leads to a folder. The look at the
        // path comes after the failed call, so if the folder has gone by then, the recorded error
        // is reported unchanged.
        if (!platform.isSymbolicLink(path) && platform.fileExists(path, &bFolder) && bFolder) {
            return errorText(EISDIR);
        }
    }
    return errorText(cause.error);
}

// The line for one file: what could not be done and, if known, why, such as "cannot read a.otf:
// Permission denied".
std::string FailureText::cannot(Access access, const std::string& path, const Cause& cause) const {
    std::string line = TextFormat::format(
        access == Access::Read ? pick("cannot read %@", "%@を読み込めません")
                               : pick("cannot write %@", "%@に書き込めません"),
        {path});
    const std::string why = systemText(access, path, cause);
    if (!why.empty()) {
        line += isJapanese() ? "\uFF08" + why + "\uFF09" : ": " + why;
    }
    return line;
}

// Describes the manager's last load. A reason without a row in kLoadTexts gives an empty string.
// The tag is cut to exactly four bytes, so a zero byte within it is kept and left to tagText().
std::string FailureText::fontLoadFailure(const OpenTypeManager& manager) const {
    return loadReasonText(static_cast<int32_t>(manager.getLoadReason()), manager.getLoadFailedEntry(),
                          tagOf(manager.getLoadFailedTag()));
}

// Tells more than sabunReasonText() can, because the sabun object is at hand: the number of
// records, or the tag and block offset of the failed one.
std::string FailureText::sabunLoadFailure(const MakeSabunData& data) const {
    const SabunReason reason = data.getLoadReason();
    const int32_t failed = data.getFailedRecord();
    // Handled first and without a tag, since a record that reaches past the end of the file cannot
    // be read whole. The total is the one the header claims.
    if (reason == SabunReason::kRecordOutside) {
        const std::string count = std::to_string(data.getUpdateHeader().tagNum);
        return isJapanese() ? "レコード " + std::to_string(failed) + "\uFF08全 " + count +
                                  " 個\uFF09がファイルの終わりを越えています"
                            : "record " + std::to_string(failed) + " of " + count +
                                  " runs past the end of the file";
    }
    // Records count from 0, so with 10 of them the indexes 0 to 9 pass. The check must come before
    // recordAt(); a failed index outside that range drops to the plain reason at the end.
    if ((reason == SabunReason::kBlockOffsetOutside || reason == SabunReason::kBlockOutside) &&
        failed >= 0 && failed < data.recordCount()) {
        const SabunTagObject& record = data.recordAt(failed);
        // Four bytes of tag and a terminator.
        char tag[5];
        record.getTagName(tag);
        const std::string which = pick("record ", "レコード ") + std::to_string(failed) +
                                  (isJapanese() ? "\uFF08'" + tagText(tagOf(tag)) + "'\uFF09"
                                                : " ('" + tagText(tagOf(tag)) + "')");
        // Only here does the offset itself lie outside, so it is shown: record 12 with the tag
        // "name" and offset 4096 gives "record 12 ('name'): its instruction block offset 4096 lies
        // past the end of the file". In the other case the offset is good and the block's length
        // carries it over the end.
        if (reason == SabunReason::kBlockOffsetOutside) {
            const std::string offset = std::to_string(record.getUpdateTagTable().sabunOffset);
            return isJapanese() ? which + "の命令ブロックのオフセット " + offset +
                                      " がファイルの終わりを越えています"
                                : which + ": its instruction block offset " + offset +
                                      " lies past the end of the file";
        }
        return isJapanese() ? which + "の命令ブロックがファイルの終わりを越えています"
                            : which + ": its instruction block runs past the end of the file";
    }
    // The -1 and the empty tag leave out the record, as none can be named with certainty here.
    return sabunReasonText(static_cast<int32_t>(reason), -1, std::string());
}

// Finds which file a system error belongs to. The result code alone does not tell, so the state
// left in the manager decides between the files that share a code.
std::string FailureText::systemCause(int32_t code, const OpenTypeManager& manager,
                                     const ApplyFiles& files, const Cause& cause) const {
    if (!cause.hasError()) {
        return std::string();
    }
    // Only the steps that read or write a file can fail in a system call; a
    // refusal of the bytes themselves has its reason in the line.
    if (code == kUpdateErrorFont) {
        if (manager.getLoadReason() == LoadReason::kUnreadable) {
            return cannot(Access::Read, files.installed, cause);
        }
        // A digest file that cannot be read also comes back under the font's code. Its path is
        // derived from that of the sabun file, so the line names the digest file and not the font.
        if (manager.getDigestResult() == DigestResult::kUnreadable) {
            return cannot(Access::Read, TableDigest::digestPath(files.sabun), cause);
        }
    } else if (code == kUpdateErrorSabun) {
        // The manager may hold no sabun object, so the pointer is tested before its reason is
        // read.
        if (manager.sabunObject() != nullptr &&
            manager.sabunObject()->getLoadReason() == SabunReason::kUnreadable) {
            return cannot(Access::Read, files.sabun, cause);
        }
    } else if (code == kUpdateErrorWrite && !files.out.empty()) {
        // Without an output path there is no file to name, and the result stays empty.
        return cannot(Access::Write, files.out, cause);
    }
    return std::string();
}
