/*
 * Turns a message's id and arguments into a sentence in Japanese or English. One table holds both
 * format strings of each id, in the order of the enumeration, so that format() can use the id as
 * an index; two compile-time checks keep table and enumeration in step. render() fetches the
 * format for its catalogue's language, converts the arguments and leaves the filling in to
 * TextFormat. of() hands out one shared catalogue per language.
 */
#include "base/MessageCatalogue.h"

#include <array>
#include <cstddef>
#include <vector>

#include "base/TextFormat.h"

namespace {

// Both formats are filled from the same argument list, so their placeholders have to agree in kind
// and order: kUnknownResult takes %@ and then %d in either language.
struct Rendering {
    MessageId id;
    const char* japanese;
    const char* english;
};

// In the order of MessageId. The parentheses of the Japanese texts are
// full-width (U+FF08, U+FF09).
constexpr Rendering kRenderings[] = {
    {MessageId::kOpening, "%@のファイルをオープンしています。", "Opening %@."},
    {MessageId::kReading, "%@のファイルを読み込んでいます。", "Reading %@."},
    {MessageId::kRevising, "%@の改訂をしています。", "Revising %@."},
    {MessageId::kTagsRead, "タグデータを読み込みました。", "The table data was read."},
    {MessageId::kWriting, "%@のファイルを書き込んでいます。", "Writing %@."},
    {MessageId::kChecksum, "%@のファイルのチェックサムを再計算しています。",
     "Recomputing the checksums of %@."},
    {MessageId::kSerial, "%@のファイルにシリアルナンバーを書き込んでいます。",
     "Writing the serial number into %@."},
    {MessageId::kCopying, "%@のファイルをテンポラリフォルダからファイルをコピーしています。",
     "Copying %@ from the temporary folder."},
    {MessageId::kWaitingForOtherRun, "ほかの改訂が終わるのを待っています。",
     "Waiting for another revision to end."},
    {MessageId::kCancelled, "Tokiwaza R/M/Bの改訂を中止しました。",
     "The revision of Tokiwaza R/M/B was stopped."},
    {MessageId::kFontReadFailed, "改訂元\uFF08%@\uFF09ファイルの読み込みに失敗しました。",
     "Cannot read the font to revise (%@)."},
    // The font's file name followed by the sentence.
    {MessageId::kSabunReadFailed, "%@の改訂ファイルの読み込みに失敗しました。",
     "Cannot read the sabun file for %@."},
    {MessageId::kNewFontFailed, "新しいフォントファイル\uFF08%@\uFF09の作成に失敗しました。",
     "Cannot make the new font file (%@)."},
    {MessageId::kBusy, "ほかのTokiwaza R/M/Bの改訂が終わらないため、%@を改訂できませんでした。",
     "Another revision of Tokiwaza R/M/B did not end, so %@ was not revised."},
    {MessageId::kUnknownResult, "%@の改訂に失敗しました。\uFF08エラー %d\uFF09",
     "Cannot revise %@ (error %d)."},
    {MessageId::kRunBusy, "この機械のほかの改訂が時間内に終わりませんでした。",
     "Another revision run on this machine did not end in time; nothing more was changed."},
    {MessageId::kMeaningRevised, "改訂して検証しました", "the font was revised and verified"},
    {MessageId::kMeaningFontRefused,
     "インストールされたフォントを読み込めないか受け付けられない、シリアル番号がない、"
     "または改訂ファイルがフォントに合いません",
     "the installed font cannot be loaded or is refused, has no serial number, or the sabun "
     "file does not fit it"},
    {MessageId::kMeaningStopped, "求めにより中止しました", "stopped on request"},
    {MessageId::kMeaningSabunUnreadable, "改訂ファイルを読み込めません",
     "the sabun file cannot be loaded"},
    {MessageId::kMeaningWriteFailed,
     "新しいフォントを書き込めないか、属性を設定できないか、検証に失敗しました",
     "the new font cannot be written (the output file must not exist), an attribute cannot be "
     "set, or the verification failed"},
    {MessageId::kMeaningSerialTooLong, "シリアル番号が新しい名前テーブルに収まりません",
     "the serial number does not fit into the new naming table"},
    {MessageId::kMeaningReplaceFailed,
     "インストールされたファイルを削除できないか、新しいフォントをその場所にコピーできません",
     "the installed file may not be deleted, or the new font cannot be copied into its place"},
    {MessageId::kMeaningTemporaryKept, "一時ファイルを削除できません",
     "the temporary file may not be deleted"},
    {MessageId::kMeaningBusy, "ほかの改訂が長く続き、待ちきれませんでした",
     "another run on this machine held the lock too long"},
    {MessageId::kMeaningUnknown, "不明な結果コードです", "unknown result code"},
};

// Compares each row's id with its position: kReading, the second id, has the value 1 and must
// stand at index 1. Two exchanged rows would pass the count check below but fail here, instead of
// showing one message's text for another.
constexpr bool isInIdOrder() {
    for (size_t i = 0; i < std::size(kRenderings); ++i) {
        if (static_cast<size_t>(kRenderings[i].id) != i) {
            return false;
        }
    }
    return true;
}
// kCount comes after the last id, so its value is the number of ids; a new id without a row here
// stops the build.
static_assert(std::size(kRenderings) == static_cast<size_t>(MessageId::kCount),
              "every message has its renderings");
static_assert(isInIdOrder(), "the renderings stand in the order of their ids");

}  // namespace

// The view returned points into a string literal and stays valid for the whole process.
std::string_view MessageCatalogue::format(MessageId id, Language language) {
    const auto index = static_cast<size_t>(id);
    // kCount, or a number cast to MessageId that lies past the table, gets an empty format instead
    // of a read beyond the last row.
    if (index >= std::size(kRenderings)) {
        return {};
    }
    const Rendering& rendering = kRenderings[index];
    return language == Language::Japanese ? rendering.japanese : rendering.english;
}

std::string MessageCatalogue::render(const Message& message) const {
    std::vector<TextFormat::Arg> args;
    args.reserve(message.args().size());
    for (const Message::Arg& arg : message.args()) {
        // Message::Arg has two alternatives, so what is not a string is an int64_t. A third
        // alternative added there would need its own branch, since std::get would throw on it.
        if (const auto* text = std::get_if<std::string>(&arg)) {
            args.emplace_back(std::string_view(*text));
        } else {
            args.emplace_back(std::get<int64_t>(arg));
        }
    }
    return TextFormat::format(format(message.id(), m_language), args.data(), args.size());
}

// Each catalogue is built on the first call and lives until the process ends, so callers may keep
// the reference and never free it.
const MessageCatalogue& MessageCatalogue::of(Language language) {
    static const MessageCatalogue japanese(Language::Japanese);
    static const MessageCatalogue english(Language::English);
    return language == Language::Japanese ? japanese : english;
}

// A null renderer is a valid argument and selects the Japanese texts, so a caller that was given
// no renderer still gets a sentence.
std::string MessageCatalogue::renderWith(const MessageRenderer* renderer, const Message& message) {
    return renderer != nullptr ? renderer->render(message) : japanese().render(message);
}
