#include "tools/revise/ReviseReport.h"

#include "base/PathTool.h"
#include "discovery/UpdateResultMessage.h"
#include "engine/OpenTypeTypes.h"
#include "tools/revise/JsonLine.h"
#include "tools/revise/TerminalProgress.h"
#include "tools/revise/TerminalText.h"
#include "tools/sabun/ResultText.h"

namespace {

std::string printable(const std::string& text) { return TerminalText::printable(text); }

std::string orUnknown(const std::optional<std::string>& text) {
    return text ? printable(*text) : std::string("?");
}

std::string fontsText(size_t count) {
    return std::to_string(count) + (count == 1 ? " font" : " fonts");
}

// "result 7 (the sabun file cannot be loaded)".
std::string resultText(int32_t code) {
    return "result " + std::to_string(code) + " (" + ResultText::meaning(code) + ")";
}

}  // namespace

ReviseReport::ReviseReport(std::ostream& out, Format format, TerminalProgress* progress)
    : m_out(out), m_format(format), m_progress(progress) {}

const char* ReviseReport::statusName(Status status) {
    switch (status) {
        case Status::Listed: return "listed";
        case Status::NothingFound: return "nothing-found";
        case Status::Revised: return "revised";
        case Status::Failed: return "failed";
        case Status::Stopped: return "stopped";
    }
    return "failed";
}

void ReviseReport::line(const std::string& text) {
    if (m_progress != nullptr) {
        m_progress->clear();
    }
    m_out << text << '\n';
    m_out.flush();
}

void ReviseReport::searchFolder(const std::string& folder) {
    if (m_progress != nullptr) {
        m_progress->searching(folder);
    }
}

void ReviseReport::found(const std::vector<FontPreview>& fonts, bool bAssembled) {
    if (m_format == Format::Json) {
        for (size_t i = 0; i < fonts.size(); ++i) {
            const FontPreview& font = fonts[i];
            JsonLine json;
            json.add("type", "found")
                .addNumber("index", static_cast<int64_t>(i))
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
                    json.add("previewMessage", UpdateResultMessage::messageForUpdateResult(
                                                   font.assembleCode, font.path));
                }
            }
            line(json.text());
        }
        return;
    }
    if (fonts.empty()) {
        return;
    }
    line("Found " + fontsText(fonts.size()) + ":");
    for (const FontPreview& font : fonts) {
        line("  " + printable(font.path));
        std::string about = "    " + orUnknown(font.fontName) + " " + orUnknown(font.revision);
        if (bAssembled) {
            if (font.assembleCode == kUpdateOK) {
                about += " -> " + orUnknown(font.newRevision);
            } else {
                about += " -> cannot be revised: " + resultText(font.assembleCode);
            }
        }
        if (font.sabunPath) {
            about += " (" + printable(PathTool::lastPathComponent(*font.sabunPath)) + ")";
        }
        line(about);
        if (bAssembled && font.assembleCode != kUpdateOK) {
            line("    " + printable(UpdateResultMessage::messageForUpdateResult(font.assembleCode,
                                                                              font.path)));
        }
    }
}

void ReviseReport::fontProgress(size_t index, size_t count, int32_t overallPercent,
                                int32_t stepPercent, const std::string& message1,
                                const std::string& message2) {
    if (m_progress != nullptr) {
        m_progress->updating(index, count, overallPercent, stepPercent, message1, message2);
    }
}

void ReviseReport::fontRevised(size_t index, const std::string& path) {
    if (m_format == Format::Json) {
        line(JsonLine()
                 .add("type", "result")
                 .addNumber("index", static_cast<int64_t>(index))
                 .add("path", path)
                 .add("status", "revised")
                 .addNumber("code", kUpdateOK)
                 .addNull("message")
                 .text());
        return;
    }
    line("Revised " + printable(path));
}

void ReviseReport::fontFailed(size_t index, const std::string& path, int32_t code) {
    const std::string message = UpdateResultMessage::messageForUpdateResult(code, path);
    if (m_format == Format::Json) {
        line(JsonLine()
                 .add("type", "result")
                 .addNumber("index", static_cast<int64_t>(index))
                 .add("path", path)
                 .add("status", code == kUpdateStopped ? "stopped" : "failed")
                 .addNumber("code", code)
                 .add("message", message)
                 .text());
        return;
    }
    line((code == kUpdateStopped ? "Stopped at " : "Failed  ") + printable(path) + ": " +
         resultText(code));
    line("  " + printable(message));
}

void ReviseReport::fontNotAttempted(size_t index, const std::string& path) {
    if (m_format == Format::Json) {
        line(JsonLine()
                 .add("type", "result")
                 .addNumber("index", static_cast<int64_t>(index))
                 .add("path", path)
                 .add("status", "not-attempted")
                 .addNull("code")
                 .addNull("message")
                 .text());
        return;
    }
    line("Not attempted " + printable(path));
}

void ReviseReport::summary(const Summary& s) {
    if (m_format == Format::Json) {
        JsonLine json;
        json.add("type", "summary")
            .add("mode", s.bUpdate ? "update" : "list")
            .add("status", statusName(s.status))
            .addBool("changed", s.revised > 0)
            .addNumber("found", static_cast<int64_t>(s.found))
            .addNumber("revised", static_cast<int64_t>(s.revised))
            .addNumber("code", s.code);
        if (s.code == kUpdateOK) {
            json.addNull("message");
        } else {
            json.add("message", UpdateResultMessage::messageForUpdateResult(s.code, s.failedPath));
        }
        if (s.failedPath.empty()) {
            json.addNull("failedPath");
        } else {
            json.add("failedPath", s.failedPath);
        }
        json.add("hostFolder", s.hostFolder).addNumber("sabunFiles", static_cast<int64_t>(s.sabunFiles));
        if (s.stopSignal != 0) {
            json.addNumber("signal", s.stopSignal);
        }
        line(json.text());
        return;
    }
    const std::string host =
        " (host folder " + printable(s.hostFolder) + ", " + std::to_string(s.sabunFiles) +
        (s.sabunFiles == 1 ? " sabun file)" : " sabun files)");
    switch (s.status) {
        case Status::NothingFound:
            line("No font to revise was found; nothing was changed" + host + ".");
            break;
        case Status::Listed:
            line("Nothing was changed; run with --yes to revise " +
                 std::string(s.found == 1 ? "this font." : "these fonts."));
            break;
        case Status::Revised:
            line(s.found == 1 ? "The font was revised." : "All " + fontsText(s.found) + " were revised.");
            break;
        case Status::Failed:
            line("Stopped at the first failure: " + std::to_string(s.revised) + " of " +
                 fontsText(s.found) + " revised.");
            break;
        case Status::Stopped: {
            const std::string by =
                s.stopSignal != 0 ? " by signal " + std::to_string(s.stopSignal) : std::string();
            line(s.failedPath.empty()
                     ? "Stopped" + by + " before any font was revised; nothing was changed."
                     : "Stopped" + by + ": " + std::to_string(s.revised) + " of " +
                           fontsText(s.found) + " revised; the font at hand is as it was.");
            line("  " + UpdateResultMessage::messageForUpdateResult(kUpdateStopped, s.failedPath));
            break;
        }
    }
}
