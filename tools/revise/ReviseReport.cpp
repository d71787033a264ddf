/*
 * Turns what the command's run tells into lines on one stream, as one JSON object per line or as
 * plain text in the command's language. The methods that write choose the format first and hand
 * finished text to line(), the one place that touches m_out; live progress goes to the progress
 * object instead. CommandRun calls found() and copies() after the search, then the per-font
 * results, then summary() once at the end. An index in a result line is the font's position in the
 * found list, so it matches the index of its found line.
 */
#include "tools/revise/ReviseReport.h"

#include "base/PathTool.h"
#include "tools/revise/JsonLine.h"
#include "tools/revise/TerminalProgress.h"
#include "tools/revise/TerminalText.h"

namespace {

std::string printable(const std::string& text) { return TerminalText::printable(text); }

// A missing value still takes its place in a plain line: a font with no catalogue entry and no
// readable revision shows as "? ?". The JSON branches pass the optional itself and get null.
std::string orUnknown(const std::optional<std::string>& text) {
    return text ? printable(*text) : std::string("?");
}

// A --json line of `type`, the schema version next: a line still begins
// with its type, as fleet tools look for it.
JsonLine record(const char* type) {
    JsonLine json;
    json.add("type", type).addNumber("schema", ReviseReport::kJsonSchema);
    return json;
}

// The const char* overload of add() builds a string_view, which is undefined for a null pointer,
// so a name that may be null has to come through here to become a JSON null.
JsonLine& addOrNull(JsonLine& json, const char* key, const char* value) {
    return value != nullptr ? json.add(key, value) : json.addNull(key);
}

}  // namespace

// `progress` is borrowed and may be null, which means no live display. It must outlive the report,
// because line() clears it before each write; CommandRun declares its m_progress ahead of m_report
// for this, so it is built first and destroyed last.
ReviseReport::ReviseReport(std::ostream& out, Format format, const CommandText& text,
                           TerminalProgress* progress)
    : m_out(out), m_format(format), m_text(text), m_progress(progress) {}

// These words are the "status" values of the JSON summary, the same in both languages, so scripts
// can compare them. Changing one changes the output format.
const char* ReviseReport::statusName(Status status) {
    switch (status) {
        case Status::Listed: return "listed";
        case Status::NothingFound: return "nothing-found";
        case Status::NoSabunFiles: return "no-sabun-files";
        case Status::Revised: return "revised";
        case Status::Failed: return "failed";
        case Status::Stopped: return "stopped";
        case Status::Busy: return "busy";
    }
    // The switch has no default, so a compiler can point out a new Status without a word. A value
    // outside the enum ends here and reads as a failure, not as a success.
    return "failed";
}

void ReviseReport::line(const std::string& text) {
    // Progress and report often share one terminal, so the progress is cleared first; otherwise
    // the text would land in the middle of it.
    if (m_progress != nullptr) {
        m_progress->clear();
    }
    m_out << text << '\n';
    // Flushed line by line, so a program reading a pipe sees each font's result when it happens
    // and not when the buffer fills or the run ends.
    m_out.flush();
}

// kToRevise reads "would-revise" because such copies reach the report only from a run without
// --yes: with it, CommandRun::list() leaves them out and their result lines tell how they ended.
const char* ReviseReport::stateName(FontPreview::State state) {
    switch (state) {
        case FontPreview::State::kToRevise: return "would-revise";
        case FontPreview::State::kCurrent: return "current";
        case FontPreview::State::kRefused: return "refused";
    }
    return "refused";
}

// Only a count of exactly 1 takes the singular in English: "1 copy", but "0 copies" and "3
// copies". Japanese needs no such choice.
std::string ReviseReport::copiesText(size_t count) const {
    return m_text.isJapanese() ? "コピー " + std::to_string(count) + " 個"
                               : std::to_string(count) + (count == 1 ? " copy" : " copies");
}

// For plain lines. The JSON branch of copies() takes the same sentence without printable(), since
// JsonLine does its own quoting.
std::string ReviseReport::refusalText(const FontPreview& font) const {
    return printable(m_text.refusal(font.failure));
}

std::string ReviseReport::fontsText(size_t count) const {
    return m_text.isJapanese() ? std::to_string(count) + " 個のフォント"
                               : std::to_string(count) + (count == 1 ? " font" : " fonts");
}

// "result 7 (the sabun file cannot be loaded)".
std::string ReviseReport::resultText(int32_t code) const {
    return m_text.isJapanese()
               ? "結果 " + std::to_string(code) + "\uFF08" + m_text.resultMeaning(code) + "\uFF09"
               : "result " + std::to_string(code) + " (" + m_text.resultMeaning(code) + ")";
}

// Adds the same four keys whatever is known: cause, step, error and errorText, with null where
// there is nothing to say. A reader can then rely on the keys being present in each line that
// comes through here.
void ReviseReport::addCause(JsonLine& json, const Cause& cause) const {
    if (cause.sentence.empty()) {
        json.addNull("cause");
    } else {
        json.add("cause", cause.sentence);
    }
    // The outer Cause pairs a failure with its sentence; the inner failure.cause is the engine's
    // own reason. Its error number counts only when hasError() says so; otherwise 0 stands for no
    // system error and errorText becomes null.
    const int error = cause.failure.cause.hasError() ? cause.failure.cause.error : 0;
    addOrNull(json, "step", FailureText::stepName(cause.failure.step));
    addOrNull(json, "error", FailureText::errorName(error));
    if (error != 0) {
        json.add("errorText", m_text.failureText().errorText(error));
    } else {
        json.addNull("errorText");
    }
}

// Folders visited go to the live display only. Neither format writes a line for them, and without
// a display the call does nothing.
void ReviseReport::searchFolder(const std::string& folder) {
    if (m_progress != nullptr) {
        m_progress->searching(folder);
    }
}

// `bAssembled` must match the bAssemble given to FontPreview::describe(). When it is false no
// build took place, so the new revision and the preview code are left out; otherwise their default
// values would look like a result.
void ReviseReport::found(const std::vector<FontPreview>& fonts, bool bAssembled) {
    if (m_format == Format::Json) {
        for (size_t i = 0; i < fonts.size(); ++i) {
            const FontPreview& font = fonts[i];
            JsonLine json = record("found");
            json.addNumber("index", static_cast<int64_t>(i))
                .add("path", font.path)
                .add("font", font.fontName)
                .add("revision", font.revision)
                .add("sabun", font.sabunPath);
            if (bAssembled) {
                json.add("newRevision", font.newRevision)
                    .addNumber("previewCode", font.assembleCode);
                if (font.assembleCode == kUpdateOK) {
                    json.addNull("previewMessage");
                } else {
                    json.add("previewMessage", m_text.resultMessage(font.assembleCode, font.path));
                }
            }
            line(json.text());
        }
        return;
    }
    // No heading for an empty list; the summary line says that nothing was found.
    if (fonts.empty()) {
        return;
    }
    line(m_text.isJapanese() ? "見つかったフォント（" + std::to_string(fonts.size()) + " 個）:"
                             : "Found " + fontsText(fonts.size()) + ":");
    for (const FontPreview& font : fonts) {
        line("  " + printable(font.path));
        // Built in three parts: name and revision, then the outcome of the build, then the sabun
        // file's name. A font "A" at 1.000 that would become 2.000 from b.dat gives "A 1.000 ->
        // 2.000 (b.dat)".
        std::string about = "    " + orUnknown(font.fontName) + " " + orUnknown(font.revision);
        if (bAssembled) {
            if (font.assembleCode == kUpdateOK) {
                about += " -> " + orUnknown(font.newRevision);
            } else {
                about += m_text.pick(" -> cannot be revised: ", " -> 改訂できません: ") +
                         resultText(font.assembleCode);
            }
        }
        if (font.sabunPath) {
            about += " (" + printable(PathTool::lastPathComponent(*font.sabunPath)) + ")";
        }
        line(about);
        // Two lines, because a code alone can be ambiguous: describe() gives kUpdateErrorFont both
        // when no sabun file is found for the name and when root does not follow a link. The first
        // line is the message for the code, the second the reason for this copy.
        if (bAssembled && font.assembleCode != kUpdateOK) {
            line("    " + printable(m_text.resultMessage(font.assembleCode, font.path)));
            line("    " + refusalText(font));
        }
    }
}

// JSON writes a line for each copy given, including those that found() already told, so the copy
// lines alone give the whole state. Plain text lists just the copies the search set aside.
void ReviseReport::copies(const std::vector<FontPreview>& copies) {
    if (m_format == Format::Json) {
        for (const FontPreview& copy : copies) {
            JsonLine json = record("copy");
            json.add("path", copy.path)
                .add("font", copy.fontName)
                .add("revision", copy.revision)
                .add("sabun", copy.sabunPath)
                .add("state", stateName(copy.state))
                .add("newRevision", copy.newRevision);
            if (copy.state == FontPreview::State::kRefused) {
                json.addNumber("code", copy.failure.result)
                    .add("reason", CommandText::refusalName(copy.failure))
                    .add("cause", m_text.refusal(copy.failure));
                addOrNull(json, "step", FailureText::stepName(copy.failure.step));
                if (copy.failure.tag.empty()) {
                    json.addNull("tag");
                } else {
                    json.add("tag", copy.failure.tag);
                }
            } else {
                // The keys of a refused copy are written as null for the other states, so all copy
                // lines have the same keys.
                json.addNull("code").addNull("reason").addNull("cause").addNull("step").addNull(
                    "tag");
            }
            line(json.text());
        }
        return;
    }
    const bool bJa = m_text.isJapanese();
    for (const FontPreview::State state : {FontPreview::State::kCurrent, FontPreview::State::kRefused}) {
        // Collected before anything is written, because the heading carries the count and is
        // dropped when the group is empty. The pointers refer into `copies`, which does not change
        // during the call.
        std::vector<const FontPreview*> set;
        for (const FontPreview& copy : copies) {
            // A found font refused by the build in memory was listed with
            // its cause already.
            if (copy.state == state && !copy.bFound) {
                set.push_back(&copy);
            }
        }
        if (set.empty()) {
            continue;
        }
        const size_t count = set.size();
        if (state == FontPreview::State::kCurrent) {
            line(bJa ? "最新のコピー（" + std::to_string(count) + " 個）:"
                     : "Current, " + copiesText(count) + ":");
        } else {
            line(bJa ? "改訂しないコピー（" + std::to_string(count) + " 個）:"
                     : "Refused, " + copiesText(count) + ":");
        }
        for (const FontPreview* copy : set) {
            line("  " + printable(copy->path));
            std::string about = "    " + orUnknown(copy->fontName) + " " + orUnknown(copy->revision);
            if (copy->sabunPath) {
                about += " (" + printable(PathTool::lastPathComponent(*copy->sabunPath)) + ")";
            }
            line(about);
            if (state == FontPreview::State::kRefused) {
                line("    " + refusalText(*copy));
            }
        }
    }
}

// Written as a report line and not through the progress object, so the reason for the pause is
// seen also where there is no live display.
void ReviseReport::waitingForAnotherRun() {
    const std::string text = m_text.pick(
        "Waiting for another revision run on this machine to end...",
        "この機械のほかの改訂が終わるのを待っています...");
    if (m_format == Format::Json) {
        JsonLine json = record("waiting");
        json.add("message", text);
        line(json.text());
        return;
    }
    line(text);
}

// Live display only, so --json output holds no trace of it. `index` counts from 0, as
// RunContext::began() receives it from the run.
void ReviseReport::fontProgress(size_t index, size_t count, int32_t overallPercent,
                                int32_t stepPercent, const std::string& message1,
                                const std::string& message2) {
    if (m_progress != nullptr) {
        m_progress->updating(index, count, overallPercent, stepPercent, message1, message2);
    }
}

// Called from RunContext::ended() while the run goes on, also for a font that another run revised.
// The other outcomes are told after the run, so result lines need not follow the index: with font
// 1 busy and fonts 0 and 2 revised, the order is 0, 2, 1.
void ReviseReport::fontRevised(size_t index, const std::string& path) {
    if (m_format == Format::Json) {
        JsonLine json = record("result");
        json.addNumber("index", static_cast<int64_t>(index))
            .add("path", path)
            .add("status", "revised")
            .addNumber("code", kUpdateOK)
            .addNull("message");
        line(json.text());
        return;
    }
    line(m_text.pick("Revised ", "改訂しました: ") + printable(path));
}

// The status word follows from `code` alone. CommandRun::revise() therefore passes
// kUpdateErrorBusy for a held font, whatever code the run itself ended with, and the run's code
// for the font that failed or was stopped.
void ReviseReport::fontFailed(size_t index, const std::string& path, int32_t code,
                              const Cause& cause) {
    const std::string message = m_text.resultMessage(code, path);
    if (m_format == Format::Json) {
        JsonLine json = record("result");
        json.addNumber("index", static_cast<int64_t>(index))
            .add("path", path)
            .add("status", code == kUpdateStopped     ? "stopped"
                           : code == kUpdateErrorBusy ? "busy"
                                                      : "failed")
            .addNumber("code", code)
            .add("message", message);
        addCause(json, cause);
        line(json.text());
        return;
    }
    if (m_text.isJapanese()) {
        // The parentheses are needed: + binds tighter than ?:, so without them the path and result
        // would be joined to the last word only, and the stopped and busy lines would lose them.
        line((code == kUpdateStopped     ? "中止しました: "
              : code == kUpdateErrorBusy ? "改訂していません: "
                                         : "失敗しました: ") +
             printable(path) + ": " + resultText(code));
    } else {
        line((code == kUpdateStopped     ? "Stopped at "
              : code == kUpdateErrorBusy ? "Not revised "
                                         : "Failed  ") +
             printable(path) + ": " + resultText(code));
    }
    line("  " + printable(message));
    // The cause, where it says more than the message: a system error, the
    // engine's reason, or which of the steps that share a code failed.
    const bool bSharedCode = code == kUpdateErrorWrite || code == kUpdateErrorReplace;
    // A busy font whose cause isNone() gets the message alone, while a kUpdateErrorWrite in the
    // same state still gets its sentence, because only that tells which step failed. JSON carries
    // the sentence in either case.
    if (!cause.sentence.empty() && (!cause.failure.cause.isNone() || bSharedCode)) {
        line("  " + printable(cause.sentence));
    }
}

// The code is null and not kUpdateOK, since no job ran for this font. Like a revised font's line,
// this one has no cause, step or error keys.
void ReviseReport::fontNotAttempted(size_t index, const std::string& path) {
    if (m_format == Format::Json) {
        JsonLine json = record("result");
        json.addNumber("index", static_cast<int64_t>(index))
            .add("path", path)
            .add("status", "not-attempted")
            .addNull("code")
            .addNull("message");
        line(json.text());
        return;
    }
    line(m_text.pick("Not attempted ", "実行していません: ") + printable(path));
}

// Comes after the run and before the failed fonts are told. It changes neither the summary nor the
// exit status: the fonts are already revised, and only the cache is behind.
void ReviseReport::cacheWarning(const std::string& folder, FontCache::Problem problem) {
    const bool bJa = m_text.isJapanese();
    std::string why;
    switch (problem) {
        case FontCache::Problem::TimedOut:
            why = bJa ? "時間内に終わらず、打ち切りました" : "it did not end in time and was stopped";
            break;
        case FontCache::Problem::SpecialFile:
            why = bJa ? "フォルダに通常のファイルではないもの（FIFO やデバイス）があります"
                      : "the folder holds something that is not a regular file (a FIFO or a device)";
            break;
        case FontCache::Problem::OpenToOthers:
            why = bJa ? "所有者のほかにもフォルダを変更できる利用者がいます"
                      : "users other than its owner may change the folder";
            break;
        case FontCache::Problem::NotWritten:
            why = bJa ? "キャッシュを書き込めませんでした" : "the cache could not be written";
            break;
    }
    const std::string text =
        bJa ? "フォルダ " + printable(folder) + " のフォントキャッシュを更新していません: " + why +
                  "。改訂の結果は変わりません。"
            : "the font cache of the folder " + printable(folder) + " was not brought up to date: " +
                  why + "; the revision stands";
    if (m_format == Format::Json) {
        JsonLine json = record("warning");
        // `folder` is the path as it is and `problem` a fixed name, for programs; the message is
        // the sentence plain text shows, without its "Warning: " prefix.
        json.add("folder", folder).add("problem", FontCache::problemName(problem)).add("message", text);
        line(json.text());
        return;
    }
    line(m_text.pick("Warning: ", "警告: ") + text);
}

void ReviseReport::summary(const Summary& s) {
    if (m_format != Format::Json) {
        plainSummary(s);
        return;
    }
    JsonLine json = record("summary");
    // "changed" comes from the count of revised fonts, not from the status: a run that revised 1
    // of 3 fonts and then failed has status "failed" and changed true.
    json.add("mode", s.bUpdate ? "update" : "list")
        .add("status", statusName(s.status))
        .addBool("changed", s.revised > 0)
        .addNumber("found", static_cast<int64_t>(s.found))
        .addNumber("revised", static_cast<int64_t>(s.revised))
        .addNumber("code", s.code);
    if (s.code == kUpdateOK) {
        json.addNull("message");
    } else {
        json.add("message", m_text.resultMessage(s.code, s.failedPath));
    }
    if (s.failedPath.empty()) {
        json.addNull("failedPath");
    } else {
        json.add("failedPath", s.failedPath);
    }
    json.add("hostFolder", s.hostFolder).addNumber("sabunFiles", static_cast<int64_t>(s.sabunFiles));
    // CommandRun::list() counts wouldRevise only without --yes. In update mode the count would
    // stay 0 and read as "nothing to revise", so null is written.
    if (s.bUpdate) {
        json.addNull("wouldRevise");
    } else {
        json.addNumber("wouldRevise", static_cast<int64_t>(s.wouldRevise));
    }
    // With --yes, current and refused need not add up to copies, as the copies to revise are in
    // neither. For 5 copies of which 2 are to be revised, 2 are current and 1 is refused, the line
    // says 5, 2 and 1.
    json.addNumber("copies", static_cast<int64_t>(s.copies))
        .addNumber("current", static_cast<int64_t>(s.current))
        .addNumber("refused", static_cast<int64_t>(s.refused));
    addCause(json, s.cause);
    // No signal has the number 0, so 0 can stand for "not stopped by a signal".
    if (s.stopSignal != 0) {
        json.addNumber("signal", s.stopSignal);
    } else {
        json.addNull("signal");
    }
    json.addNumber("busy", static_cast<int64_t>(s.busy));
    line(json.text());
}

void ReviseReport::plainSummary(const Summary& s) {
    const bool bJa = m_text.isJapanese();
    const std::string host =
        bJa ? "\uFF08host フォルダ " + printable(s.hostFolder) + "、改訂ファイル " +
                  std::to_string(s.sabunFiles) + " 個\uFF09"
            : " (host folder " + printable(s.hostFolder) + ", " + std::to_string(s.sabunFiles) +
                  (s.sabunFiles == 1 ? " sabun file)" : " sabun files)");
    // Shared by the endings that may leave fonts undone, for example "1 of 3 fonts revised".
    const std::string revisedOfFound =
        bJa ? fontsText(s.found) + "のうち " + std::to_string(s.revised) + " 個を改訂しました"
            : std::to_string(s.revised) + " of " + fontsText(s.found) + " revised";
    switch (s.status) {
        case Status::NothingFound:
            // Nothing installed, everything current, or copies that are not
            // revised: three answers to "is this machine current?".
            if (s.copies == 0) {
                line(bJa ? "フォントのコピーはインストールされていません。何も変更していません" +
                               host + "。"
                         : "No copy of the fonts is installed; nothing was changed" + host + ".");
            } else if (s.current == s.copies) {
                // Reached only with at least one copy. Without the test for 0 before it, 0 == 0
                // would hold here and a machine with no copies would be told that all 0 copies are
                // current.
                line(bJa ? "見つかった" + copiesText(s.copies) +
                               "はすべて最新です。何も変更していません" + host + "。"
                         : (s.copies == 1 ? std::string("The copy found is current")
                                          : "All " + copiesText(s.copies) + " found are current") +
                               "; nothing was changed" + host + ".");
            } else {
                line(bJa ? "改訂するフォントは見つかりませんでした（最新 " +
                               std::to_string(s.current) + " 個、改訂しないもの " +
                               std::to_string(s.refused) + " 個）。何も変更していません" + host +
                               "。"
                         : "No font to revise was found (" + std::to_string(s.current) +
                               " current, " + std::to_string(s.refused) +
                               " refused); nothing was changed" + host + ".");
            }
            break;
        case Status::NoSabunFiles:
            // The command ends this way before the search, so no found or copy lines come before
            // this one and the font counts are still unset.
            line(bJa ? "host フォルダ " + printable(s.hostFolder) +
                           " に改訂ファイルがありません。設定の誤りです。何も変更していません。"
                     : "The host folder " + printable(s.hostFolder) +
                           " holds no sabun file: a configuration error; nothing was changed.");
            break;
        case Status::Listed:
            // The breakdown is left out when no copy is current or refused, as the list above has
            // then told everything. A found font that the build in memory refused counts as
            // refused here, not as one that would be revised.
            if (s.current > 0 || s.refused > 0) {
                line(bJa ? copiesText(s.copies) + "（改訂するもの " +
                               std::to_string(s.wouldRevise) + " 個、最新 " +
                               std::to_string(s.current) + " 個、改訂しないもの " +
                               std::to_string(s.refused) + " 個）。"
                         : copiesText(s.copies) + ": " + std::to_string(s.wouldRevise) +
                               " would be revised, " + std::to_string(s.current) + " current, " +
                               std::to_string(s.refused) + " refused.");
            }
            line(bJa ? "何も変更していません。改訂するには --yes を付けて実行してください。"
                     : "Nothing was changed; run with --yes to revise " +
                           std::string(s.found == 1 ? "this font." : "these fonts."));
            break;
        case Status::Revised:
            line(bJa ? fontsText(s.found) + "をすべて改訂しました。"
                     : s.found == 1 ? "The font was revised."
                                    : "All " + fontsText(s.found) + " were revised.");
            break;
        case Status::Failed:
            line(bJa ? "最初の失敗で終わりました: " + revisedOfFound + "。"
                     : "Stopped at the first failure: " + revisedOfFound + ".");
            break;
        case Status::Busy:
            // A count of 0 means the run ended as busy without any single font being held, so
            // there is no number of held fonts to give. With 3 found, 2 revised and 1 held, the
            // other branch says "2 of 3 fonts revised; 1 font not revised."
            if (s.busy == 0) {
                line(bJa ? "ほかの改訂が時間内に終わりませんでした: " + revisedOfFound + "。"
                         : "Another revision run did not end in time: " + revisedOfFound + ".");
            } else {
                // Only the fonts whose lock another run held were left.
                line(bJa ? "ほかの改訂が時間内に終わりませんでした: " + revisedOfFound + "。" +
                               fontsText(s.busy) + "は改訂していません。"
                         : "Another revision run did not end in time: " + revisedOfFound + "; " +
                               fontsText(s.busy) + " not revised.");
            }
            break;
        case Status::Stopped: {
            const std::string by =
                s.stopSignal == 0 ? std::string()
                : bJa             ? "（シグナル " + std::to_string(s.stopSignal) + "）"
                                  : " by signal " + std::to_string(s.stopSignal);
            if (bJa) {
                // failedPath tells the two kinds of stop apart: CommandRun::run() leaves it empty
                // when the signal came during the search or the list, before any job began, while
                // revise() sets it from the update run.
                line(s.failedPath.empty()
                         ? "中止しました" + by + "。フォントは改訂していません。何も変更していません。"
                         : "中止しました" + by + ": " + revisedOfFound +
                               "。作業中のフォントは元のままです。");
            } else {
                line(s.failedPath.empty()
                         ? "Stopped" + by + " before any font was revised; nothing was changed."
                         : "Stopped" + by + ": " + revisedOfFound +
                               "; the font at hand is as it was.");
            }
            line("  " + m_text.resultMessage(kUpdateStopped, s.failedPath));
            break;
        }
    }
}
