// The messages of the layers below the programs, each rendered from the one
// catalogue: the Japanese texts byte for byte as the wizard has always shown
// them, and the English ones; the message for each update result code, and
// what each code means, in both languages.
#include <gtest/gtest.h>

#include "base/MessageCatalogue.h"
#include "discovery/UpdateResultMessage.h"

namespace {

// Japanese is also what the code under test falls back to when no catalogue is given, so these
// expectations double as the default texts.
const MessageCatalogue& japanese() { return MessageCatalogue::of(Language::Japanese); }
// Returned by reference because one test passes the address on as a renderer; the catalogue has to
// outlive this call.
const MessageCatalogue& english() { return MessageCatalogue::of(Language::English); }

}  // namespace

// Each row is rendered three ways: by the Japanese catalogue, by the English one, and with a null
// catalogue, which must give the Japanese text again. The rows are listed by hand, so a new
// message id is not covered until a row is added for it.
TEST(MessageCatalogue, EveryMessageInJapaneseAndEnglish) {
    // The expected texts spell this name out instead of building it from the variable, so changing
    // it here means changing them too.
    const std::string name = "K-FNT-Sample.otf";
    const struct {
        Message message;
        // Compared as a std::string, byte by byte: saving this source in another encoding, or
        // swapping a character for a look-alike, fails the row.
        std::string japanese;
        std::string english;
    } cases[] = {
        {Message(MessageId::kOpening, {name}), "K-FNT-Sample.otfのファイルをオープンしています。",
         "Opening K-FNT-Sample.otf."},
        {Message(MessageId::kReading, {name}), "K-FNT-Sample.otfのファイルを読み込んでいます。",
         "Reading K-FNT-Sample.otf."},
        {Message(MessageId::kRevising, {"/Library/Fonts/" + name}),
         "/Library/Fonts/K-FNT-Sample.otfの改訂をしています。",
         "Revising /Library/Fonts/K-FNT-Sample.otf."},
        {Message(MessageId::kTagsRead), "タグデータを読み込みました。", "The table data was read."},
        {Message(MessageId::kWriting, {"K-FNT-Sample.dat"}),
         "K-FNT-Sample.datのファイルを書き込んでいます。", "Writing K-FNT-Sample.dat."},
        {Message(MessageId::kChecksum, {name}),
         "K-FNT-Sample.otfのファイルのチェックサムを再計算しています。",
         "Recomputing the checksums of K-FNT-Sample.otf."},
        {Message(MessageId::kSerial, {name}),
         "K-FNT-Sample.otfのファイルにシリアルナンバーを書き込んでいます。",
         "Writing the serial number into K-FNT-Sample.otf."},
        {Message(MessageId::kCopying, {"K-FNT-Sample.dat"}),
         "K-FNT-Sample.datのファイルをテンポラリフォルダからファイルをコピーしています。",
         "Copying K-FNT-Sample.dat from the temporary folder."},
        {Message(MessageId::kWaitingForOtherRun), "ほかの改訂が終わるのを待っています。",
         "Waiting for another revision to end."},
        {Message(MessageId::kRunBusy), "この機械のほかの改訂が時間内に終わりませんでした。",
         "Another revision run on this machine did not end in time; nothing more was changed."},
        // A name is put in as it is, placeholders and all.
        {Message(MessageId::kOpening, {"100%@d.otf"}), "100%@d.otfのファイルをオープンしています。",
         "Opening 100%@d.otf."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.japanese);
        // For the name 100%@d.otf the percent sign and what follows must survive, so rendering may
        // not treat an inserted argument as a pattern again.
        EXPECT_EQ(japanese().render(c.message), c.japanese);
        EXPECT_EQ(english().render(c.message), c.english);
        // No renderer handed down: the Japanese text.
        EXPECT_EQ(MessageCatalogue::renderWith(nullptr, c.message), c.japanese);
    }
}

// Callers pass the full path, and the code decides how much of it shows: 2 prints the whole path,
// 6 names no font, and the other rows print only the file name, such as K-FNT-Sample.otf.
TEST(UpdateResultMessage, MessageForEveryUpdateResult) {
    const std::string path = "/Library/Fonts/K-FNT-Sample.otf";
    // Codes 8 to 11 share this one text. The escapes are full-width parentheses; an escape takes
    // exactly four hex digits, so the letter after it is not swallowed.
    const std::string newFont =
        "新しいフォントファイル\uFF08K-FNT-Sample.otf\uFF09の作成に失敗しました。";
    const std::string newFontEnglish = "Cannot make the new font file (K-FNT-Sample.otf).";
    const struct {
        // Written as plain numbers, so a row pins the value itself and not the name of a constant.
        int32_t code;
        std::string japanese;
        std::string english;
    } cases[] = {
        {2, "改訂元\uFF08/Library/Fonts/K-FNT-Sample.otf\uFF09ファイルの読み込みに失敗しました。",
         "Cannot read the font to revise (/Library/Fonts/K-FNT-Sample.otf)."},
        {6, "Tokiwaza R/M/Bの改訂を中止しました。", "The revision of Tokiwaza R/M/B was stopped."},
        {7, "K-FNT-Sample.otfの改訂ファイルの読み込みに失敗しました。",
         "Cannot read the sabun file for K-FNT-Sample.otf."},
        {8, newFont, newFontEnglish},
        {9, newFont, newFontEnglish},
        {10, newFont, newFontEnglish},
        {11, newFont, newFontEnglish},
        {12, "ほかのTokiwaza R/M/Bの改訂が終わらないため、K-FNT-Sample.otfを改訂できませんでした。",
         "Another revision of Tokiwaza R/M/B did not end, so K-FNT-Sample.otf was not revised."},
        // No part of the engine gives another code; it still names the font.
        {3, "K-FNT-Sample.otfの改訂に失敗しました。\uFF08エラー 3\uFF09",
         "Cannot revise K-FNT-Sample.otf (error 3)."},
    };
    for (const auto& c : cases) {
        // Four rows expect the same text, so only the code tells which of them failed.
        SCOPED_TRACE(c.code);
        // Without a third argument the text comes out in Japanese, as with the null catalogue
        // above.
        EXPECT_EQ(UpdateResultMessage::messageForUpdateResult(c.code, path), c.japanese);
        EXPECT_EQ(UpdateResultMessage::messageForUpdateResult(c.code, path, &english()), c.english);
    }
}

// Unlike the messages above, codes 8 to 11 each have their own meaning here, and 0 has one too.
// Both 3 and -1 must end in the same unknown text.
TEST(UpdateResultMessage, MeaningOfEveryCode) {
    const struct {
        int32_t code;
        std::string japanese;
        // Not a word-for-word translation: for 8 the English adds that the output file must not
        // exist, which the Japanese leaves out.
        std::string english;
    } cases[] = {
        {0, "改訂して検証しました", "the font was revised and verified"},
        {2,
         "インストールされたフォントを読み込めないか受け付けられない、シリアル番号がない、"
         "または改訂ファイルがフォントに合いません",
         "the installed font cannot be loaded or is refused, has no serial number, or the sabun "
         "file does not fit it"},
        {6, "求めにより中止しました", "stopped on request"},
        {7, "改訂ファイルを読み込めません", "the sabun file cannot be loaded"},
        {8, "新しいフォントを書き込めないか、属性を設定できないか、検証に失敗しました",
         "the new font cannot be written (the output file must not exist), an attribute cannot "
         "be set, or the verification failed"},
        {9, "シリアル番号が新しい名前テーブルに収まりません",
         "the serial number does not fit into the new naming table"},
        {10, "インストールされたファイルを削除できないか、新しいフォントをその場所にコピーできません",
         "the installed file may not be deleted, or the new font cannot be copied into its place"},
        {11, "一時ファイルを削除できません", "the temporary file may not be deleted"},
        {12, "ほかの改訂が長く続き、待ちきれませんでした",
         "another run on this machine held the lock too long"},
        {3, "不明な結果コードです", "unknown result code"},
        {-1, "不明な結果コードです", "unknown result code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The meaning comes back as an unrendered message without a language, so the same call
        // serves both catalogues.
        EXPECT_EQ(japanese().render(UpdateResultMessage::meaning(c.code)), c.japanese);
        EXPECT_EQ(english().render(UpdateResultMessage::meaning(c.code)), c.english);
    }
}
