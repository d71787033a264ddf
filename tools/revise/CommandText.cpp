/*
 * Turns result codes and failures into words for the user, in English or Japanese. The language is
 * chosen from the locale variables. Result codes are looked up in the message catalogue, while the
 * cause of a refused copy is sorted into a short fixed word. That word serves as it is for
 * machine-readable output, and it also steers which sentence a person gets when the failure text
 * has no reason of its own. The help text is kept here whole, once in each language.
 */
#include "tools/revise/CommandText.h"

#include <cerrno>

#include "discovery/UpdateResultMessage.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"

CommandText::Language CommandText::fromLocale(const char* lcAll, const char* lcMessages,
                                              const char* lang) {
    // The first variable that is set and not empty decides alone, in the order of precedence that
    // POSIX gives them. With LC_ALL "C" and LANG "ja_JP.UTF-8" the answer is English, because LANG
    // is not looked at any more.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != '\0') {
            // "ja", "ja_JP.UTF-8", "ja_JP@...": the language is what comes
            // before '_', '.' or '@'.
            const std::string_view name(value);
            // For "ja_JP.UTF-8" `end` is 2 and "ja" is left. For a plain "ja" nothing is found,
            // `end` is npos, and substr keeps the whole name.
            const size_t end = name.find_first_of("_.@");
            return name.substr(0, end) == "ja" ? Language::Japanese : Language::English;
        }
    }
    return Language::English;
}

std::string CommandText::resultMessage(int32_t code, const std::string& path) const {
    // The command's own sentence for a run that waited too long: no font
    // of it was at hand.
    if (code == kUpdateErrorBusy) {
        return catalogue().render(Message(MessageId::kRunBusy));
    }
    return UpdateResultMessage::messageForUpdateResult(code, path, &catalogue());
}

// Gives the bare meaning of a code without a path. The audit record puts it into its failure
// messages, and refusal() falls back on it when nothing more exact is known.
std::string CommandText::resultMeaning(int32_t code) const {
    return catalogue().render(UpdateResultMessage::meaning(code));
}

namespace {

using IdentityReason = OpenTypeManager::IdentityReason;
using LoadReason = OpenTypeManager::LoadReason;

// What is wrong with a copy, by its failure, as a word for --json: the
// rules the identity check and the load share read alike.
const char* refusalWord(const Failure& failure) {
    const Cause& cause = failure.cause;
    // The step is tested before the kind of cause, so every failure while following a link gets
    // this word, even one that carries a system error.
    if (failure.step == UpdateStep::FollowLink) {
        return "link-refused";
    }
    switch (cause.kind) {
        case CauseKind::kRefused:
            return cause.error == EINVAL ? "not-regular" : "refused";
        case CauseKind::kSystem:
            // The same kind of error has two words, since the step tells which file was at fault:
            // the sabun file or the installed copy.
            return failure.step == UpdateStep::ReadSabun ? "sabun-file" : "unreadable";
        case CauseKind::kIdentity:
            // `cause.code` is a plain number whose meaning depends on `cause.kind`. It is read as
            // an IdentityReason here and as a LoadReason below, so each cast must stay under its
            // own case.
            switch (static_cast<IdentityReason>(cause.code)) {
                case IdentityReason::kUnreadable: return "unreadable";
                case IdentityReason::kNotCff: return "not-cff";
                case IdentityReason::kDirectoryOutside:
                case IdentityReason::kNoHead: return "damaged";
                case IdentityReason::kNoFullName: return "no-full-name";
                case IdentityReason::kOtherFont: return "other-font";
                // These two do not describe something wrong with the copy, so they have no word of
                // their own and leave the switch for the general "refused".
                case IdentityReason::kAccepted:
                case IdentityReason::kNewerRevision: break;
            }
            return "refused";
        case CauseKind::kFontLoad:
            switch (static_cast<LoadReason>(cause.code)) {
                case LoadReason::kUnreadable: return "unreadable";
                case LoadReason::kNotCff: return "not-cff";
                case LoadReason::kDirectoryOutside:
                case LoadReason::kTableOutside:
                case LoadReason::kTableChecksum: return "damaged";
                case LoadReason::kTagNotAccepted: return "foreign-table";
                case LoadReason::kNoSerialNumber: return "no-serial-number";
                default: return "refused";
            }
        case CauseKind::kDigest:
        case CauseKind::kAssembly:
        case CauseKind::kLayout:
            return "wrong-base";
        default:
            return failure.step == UpdateStep::ReadSabun ? "sabun-file" : "refused";
    }
}

}  // namespace

// The words are string literals, so the pointer stays valid and the caller must not free it. They
// are part of the --json output and stay the same in both languages.
const char* CommandText::refusalName(const Failure& failure) { return refusalWord(failure); }

// Tries the most exact text first: the engine's reason, then a sentence for the three words
// handled here, then the system error, and last the meaning of the result code.
std::string CommandText::refusal(const Failure& failure) const {
    // The engine's reasons, with the table they name, are the failure
    // text's; what the search refused before any reason is said here.
    const std::string reason = failureText().reasonText(failure);
    if (!reason.empty()) {
        return reason;
    }
    const std::string_view word = refusalWord(failure);
    if (word == "not-regular") {
        return pick("not a regular file", "通常のファイルではありません");
    }
    if (word == "link-refused") {
        return pick("a link root does not follow: its target lies where the search does not go, "
                    "or the link belongs to another user than the target",
                    "root がたどらないリンクです。リンク先が検索しない場所にあるか、"
                    "リンクの持ち主がリンク先の持ち主と違います");
    }
    if (word == "unreadable") {
        const std::string text = pick("the file cannot be read", "ファイルを読み込めません");
        // The system error is added only when there is one. English puts it after a colon,
        // Japanese in full-width brackets (U+FF08 and U+FF09).
        if (!failure.cause.hasError()) {
            return text;
        }
        const std::string error = failureText().errorText(failure.cause.error);
        return isJapanese() ? text + "\uFF08" + error + "\uFF09" : text + ": " + error;
    }
    // Reached by the remaining words, such as "sabun-file" or "refused". For a sabun file that
    // could not be read, the user thus sees the system's error and not the word.
    if (failure.cause.hasError()) {
        return failureText().errorText(failure.cause.error);
    }
    return resultMeaning(failure.result);
}

// Both texts describe the same options and exit statuses, so a change to either has to be made in
// the other too. Each is one literal joined from its lines, broken by hand, and the caller gets a
// pointer that stays valid.
const char* CommandText::helpText() const {
    if (isJapanese()) {
        return "使い方: tokiwaza-revise [--yes] [--json]\n"
               "\n"
               "固定のローカルボリュームにインストールされた K-FNT Tokiwaza Pro R、M、B の\n"
               "フォントを改訂ウィザードと同じ方法で探し、このプログラムの横のフォルダ\n"
               "「host」の改訂ファイルからその場で改訂します。--yes を付けないときは、\n"
               "見つかったフォントとそれぞれの改訂後の版を示すだけで、何も変更しません。\n"
               "見つけたどのコピーについても、改訂するもの、最新のもの、改訂しないもの\n"
               "（その理由）のどれかを示します。\n"
               "\n"
               "オプション:\n"
               "  -y, --yes      見つかったフォントを順に改訂します。最初の失敗で終わります\n"
               "      --json     標準出力に 1 行に 1 つの JSON オブジェクトを書きます\n"
               "                 （見つかったフォント、各コピーの状態、結果とそのコードと\n"
               "                 メッセージ、まとめ）\n"
               "  -h, --help     この説明を表示して終わります\n"
               "      --version  版を表示して終わります\n"
               "\n"
               "端末では、探しているフォルダと各フォントの段階を標準エラー出力に示します。\n"
               "パイプやファイルには示しません。TERM が dumb か未設定のときは、カーソルを\n"
               "動かさない普通の行で示します。\n"
               "SIGINT、SIGTERM、SIGHUP はウィザードの中止ボタンと同じように実行を止めます。\n"
               "作業中のフォントは元のままか改訂済みのどちらかで、何も残しません。\n"
               "\n"
               "終了ステータス:\n"
               "  0      見つかったフォントをすべて改訂した、何も見つからなかった、\n"
               "         または（--yes なしで）フォントを示した\n"
               "  2-11   失敗したフォントの改訂の結果コード（6: 中止）\n"
               "  12     この機械のほかの改訂が 2 分のうちに終わらなかった\n"
               "  64     使い方の誤り\n"
               "  78     host フォルダに改訂ファイルがない（設定の誤り）\n";
    }
    // The statuses listed here are a promise to scripts. 2 to 12 are the update result codes
    // passed on as they are, which is why usage and configuration errors lie well above them, at
    // the values that sysexits.h gives to EX_USAGE and EX_CONFIG.
    return "Usage: tokiwaza-revise [--yes] [--json]\n"
           "\n"
           "Finds the installed copies of the K-FNT Tokiwaza Pro R, M and B fonts on the\n"
           "fixed local volumes, the way the font revision wizard does, and revises each\n"
           "in place from the sabun files in the folder \"host\" beside this program.\n"
           "Without --yes it lists the fonts found and what each would become, and\n"
           "changes nothing. Every copy met is told as one that would be revised, one\n"
           "that is current, or one refused, with its cause.\n"
           "\n"
           "Options:\n"
           "  -y, --yes      revise every font found, in order; the first failure ends the run\n"
           "      --json     write one JSON object a line on standard output (the fonts\n"
           "                 found, the state of each copy, each result with its code and\n"
           "                 message, a summary)\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "On a terminal the folder being searched and each font's steps are shown on\n"
           "standard error as they go; on a pipe or a file they are not. With TERM=dumb\n"
           "or TERM unset they are plain lines, without cursor movement.\n"
           "SIGINT, SIGTERM or SIGHUP stops the run the way the wizard's Cancel does: the\n"
           "font at hand is left as it was or completely revised, nothing is left behind.\n"
           "\n"
           "Exit status:\n"
           "  0      every font found was revised, or none was found, or (without --yes)\n"
           "         the fonts were listed\n"
           "  2-11   the update result code of the font that failed (6: stopped)\n"
           "  12     another revision run on this machine did not end within two minutes\n"
           "  64     usage error\n"
           "  78     the host folder holds no sabun file (a configuration error)\n";
}
