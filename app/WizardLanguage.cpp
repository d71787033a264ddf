/*
 * Chooses between the Japanese source texts and their English translation. install() decides once
 * per process and records the outcome in gInstalled, which text() and message() consult; until it
 * succeeds both return their input unchanged. text() looks a fixed string up directly, while
 * message() receives a finished message, finds the format it was made from, recovers the names and
 * numbers, and puts them into the translated format.
 */
#include "app/WizardLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <charconv>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/TextFormat.h"

namespace {

// Has to equal the context in the QT_TRANSLATE_NOOP entries of kFormats, or message() finds no
// translation.
constexpr const char* kContext = "WizardLanguage";
constexpr const char* kTranslation = ":/translations/tokiwaza-update_en.qm";

// The formats of the messages the wizard shows but does not write itself:
// the update job's progress messages and the messages for a run's result.
// "%@" is a name, "%d" a number.
constexpr const char* kFormats[] = {
    QT_TRANSLATE_NOOP("WizardLanguage", "%@のファイルをオープンしています。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@のファイルを読み込んでいます。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@の改訂をしています。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "タグデータを読み込みました。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@のファイルを書き込んでいます。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@のファイルのチェックサムを再計算しています。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@のファイルにシリアルナンバーを書き込んでいます。"),
    QT_TRANSLATE_NOOP("WizardLanguage",
                      "%@のファイルをテンポラリフォルダからファイルをコピーしています。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "Tokiwaza R/M/Bの改訂を中止しました。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "改訂元\uFF08%@\uFF09ファイルの読み込みに失敗しました。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@の改訂ファイルの読み込みに失敗しました。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "新しいフォントファイル\uFF08%@\uFF09の作成に失敗しました。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "%@の改訂に失敗しました。\uFF08エラー %d\uFF09"),
    QT_TRANSLATE_NOOP("WizardLanguage",
                      "ほかのTokiwaza R/M/Bの改訂が終わらないため、%@を改訂できませんでした。"),
    QT_TRANSLATE_NOOP("WizardLanguage", "ほかの改訂が終わるのを待っています。"),
};

std::once_flag gInstallOnce;
// Goes from false to true at most once, inside install()'s call_once.
bool gInstalled = false;

// A format cut at its placeholders: the literal pieces around them, and
// whether each placeholder is a number.
struct Pattern {
    // Holds one piece more than there are placeholders, empty ones included: "%@の改訂をしています。" gives
    // "" and "の改訂をしています。". The views point into the format, which must outlive the pattern.
    std::vector<std::string_view> pieces;
    std::vector<bool> numbers;
};

Pattern patternOf(std::string_view format) {
    Pattern pattern;
    size_t from = 0;
    for (size_t at = 0; at + 1 < format.size(); ++at) {
        if (format[at] == '%' && (format[at + 1] == '@' || format[at + 1] == 'd')) {
            pattern.pieces.push_back(format.substr(from, at - from));
            pattern.numbers.push_back(format[at + 1] == 'd');
            from = at + 2;
            // Together with the loop's own step this passes both characters of the placeholder.
            ++at;
        }
    }
    // Added even when empty, so that matches() can rely on front() and back().
    pattern.pieces.push_back(format.substr(from));
    return pattern;
}

// The names and numbers of `message` when it is made from `pattern`.
bool matches(const Pattern& pattern, std::string_view message, std::vector<std::string>& values) {
    values.clear();
    const std::string_view first = pattern.pieces.front();
    const std::string_view last = pattern.pieces.back();
    if (pattern.numbers.empty()) {
        return message == first;
    }
    // The length test comes first: it keeps the two end pieces from overlapping in a short message
    // and the subtractions from wrapping around.
    if (message.size() < first.size() + last.size() || message.substr(0, first.size()) != first ||
        message.substr(message.size() - last.size()) != last) {
        return false;
    }
    std::string_view rest = message.substr(first.size(), message.size() - first.size() - last.size());
    for (size_t i = 0; i < pattern.numbers.size(); ++i) {
        std::string_view value = rest;
        if (i + 1 < pattern.numbers.size()) {
            // A value that is not the last ends at the first occurrence of the next piece. For
            // "Aの改訂に失敗しました。（エラー 5）" the first value is "A" and the rest becomes "5", which the
            // last placeholder takes whole.
            const size_t end = rest.find(pattern.pieces[i + 1]);
            if (end == std::string_view::npos) {
                return false;
            }
            value = rest.substr(0, end);
            rest.remove_prefix(end + pattern.pieces[i + 1].size());
        }
        // A name is never empty; a number is a whole decimal number.
        if (value.empty()) {
            return false;
        }
        if (pattern.numbers[i]) {
            int64_t number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // Parsing must reach the end of the value, so "12a" is refused, as is a number too
            // large for int64_t.
            if (error != std::errc() || end != value.data() + value.size()) {
                return false;
            }
        }
        values.emplace_back(value);
    }
    return true;
}

// Expects a value matches() has accepted, hence no error test on the number. A name is returned as
// a view of `value`, which must stay alive until the formatting is done.
TextFormat::Arg argument(const std::string& value, bool bNumber) {
    if (bNumber) {
        int64_t number = 0;
        std::from_chars(value.data(), value.data() + value.size(), number);
        return number;
    }
    return std::string_view(value);
}

}  // namespace

bool WizardLanguage::isTranslationWanted(const QString& localeName, const QStringList& uiLanguages) {
    // C and POSIX (whatever LANGUAGE says, as for every program) keep the
    // program's own texts, as does a Japanese first choice.
    if (localeName == QLatin1String("C") || localeName == QLatin1String("POSIX") ||
        uiLanguages.isEmpty()) {
        return false;
    }
    // Only the first choice counts: "en-US" before "ja-JP" wants the translation, the reverse
    // order does not. The separator is part of the prefix test so that a longer language code
    // merely beginning with "ja" is not taken for Japanese.
    const QString first = uiLanguages.front();
    return first != QLatin1String("C") && first != QLatin1String("POSIX") &&
           first != QLatin1String("ja") && !first.startsWith(QLatin1String("ja-")) &&
           !first.startsWith(QLatin1String("ja_"));
}

bool WizardLanguage::install() {
    std::call_once(gInstallOnce, [] {
        const QLocale system = QLocale::system();
        // The application object must exist before the first call: returning here still uses up
        // the once flag, and later calls would keep answering false.
        if (QCoreApplication::instance() == nullptr ||
            !isTranslationWanted(system.name(), system.uiLanguages())) {
            return;
        }
        // Owned by the application for the rest of the process.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QString::fromLatin1(kTranslation)) ||
            !QCoreApplication::installTranslator(translator)) {
            delete translator;
            return;
        }
        gInstalled = true;
    });
    return gInstalled;
}

bool WizardLanguage::isInstalled() {
    return gInstalled;
}

std::string WizardLanguage::text(const char* japanese) {
    if (!gInstalled) {
        return japanese;
    }
    // The lookup goes by the exact source text under the context of the wizardtext constants; Qt
    // returns the source text when it has no translation.
    return QCoreApplication::translate("MainCtrl", japanese).toStdString();
}

std::string WizardLanguage::message(const std::string& japanese) {
    if (!gInstalled) {
        return japanese;
    }
    std::vector<std::string> values;
    // Formats are tried in table order and the first match wins, which matters if a new format can
    // fit the same message as another.
    for (const char* format : kFormats) {
        const Pattern pattern = patternOf(format);
        if (!matches(pattern, japanese, values)) {
            continue;
        }
        const std::string english = QCoreApplication::translate(kContext, format).toStdString();
        // Values are passed in the order of the Japanese placeholders, so the English format must
        // keep that order. The formats in the table have at most two; a third value would need a
        // case of its own.
        switch (values.size()) {
            case 0:
                return english;
            case 1:
                return TextFormat::format(english, {argument(values[0], pattern.numbers[0])});
            default:
                return TextFormat::format(english, {argument(values[0], pattern.numbers[0]),
                                                    argument(values[1], pattern.numbers[1])});
        }
    }
    return japanese;
}
