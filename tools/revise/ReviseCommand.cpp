#include "tools/revise/ReviseCommand.h"

#include <memory>
#include <optional>

#include "base/PathTool.h"
#include "discovery/ControllerScope.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeTypes.h"
#include "platform/FontCache.h"
#include "platform/Platform.h"
#include "platform/StopSignal.h"
#include "tools/revise/AuditRecord.h"
#include "tools/revise/FontPreview.h"
#include "tools/revise/ReviseReport.h"
#include "tools/revise/TerminalProgress.h"
#include "tools/revise/TerminalText.h"

#ifndef TOKIWAZA_VERSION
#define TOKIWAZA_VERSION "0"
#endif

namespace {

struct Options {
    bool bYes = false;
    bool bJson = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments; the problem, if any, in `error`.
bool parseOptions(const std::vector<std::string>& args, const CommandText& text, Options& options,
                  std::string& error) {
    for (const std::string& arg : args) {
        if (arg == "--yes" || arg == "-y") {
            options.bYes = true;
        } else if (arg == "--json") {
            options.bJson = true;
        } else if (arg == "--help" || arg == "-h") {
            options.bHelp = true;
        } else if (arg == "--version") {
            options.bVersion = true;
        } else {
            const bool bOption = !arg.empty() && arg[0] == '-';
            error = (bOption ? text.pick("unknown option '", "不明なオプションです: '")
                             : text.pick("unexpected argument '", "余分な引数です: '")) +
                    TerminalText::printable(arg) + "'";
            return false;
        }
    }
    return true;
}

bool searchCallback(const std::string& folder, void* userData) {
    if (StopSignal::isRaised()) {
        return true;
    }
    static_cast<ReviseReport*>(userData)->searchFolder(folder);
    return false;
}

// The update run's progress and the stop signals. The run tells which font
// a job is on and how each font ended; a revised font is reported at once.
struct RunContext {
    ReviseReport* report;
    const std::vector<std::string>* fonts;
    size_t current = 0;

    static void began(size_t index, void* userData) {
        static_cast<RunContext*>(userData)->current = index;
    }
    static void ended(size_t index, UpdateRun::Outcome outcome, void* userData) {
        auto* context = static_cast<RunContext*>(userData);
        if (outcome == UpdateRun::Outcome::Revised ||
            outcome == UpdateRun::Outcome::RevisedByOther) {
            context->report->fontRevised(index, (*context->fonts)[index]);
        }
    }
};

bool updateCallback(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                    const std::string& message2, void* userData) {
    auto* context = static_cast<RunContext*>(userData);
    const bool bStop = StopSignal::isRaised();
    // The report is shown also when the run is to stop, as in the wizard.
    context->report->fontProgress(context->current, context->fonts->size(), overallPercent,
                                  stepPercent, message1, message2);
    return bStop;
}

// The run waits for another run on the machine: said once.
void lockWaitCallback(void* userData) {
    static_cast<ReviseReport*>(userData)->waitingForAnotherRun();
}

int exitStatusOf(int32_t code) {
    // Result codes are small and positive; anything else still fails.
    return code > 0 && code < ReviseCommand::kExitUsage ? code : 1;
}

// One run of the command after its options were read: the catalogue, the
// search, the list and, with --yes, the update run, each a step of its own
// that either ends the command (with its exit status) or hands on.
class CommandRun {
  public:
    CommandRun(const ReviseCommand::Streams& streams, const Options& options,
               const CommandText& text)
        : m_streams(streams),
          m_options(options),
          m_text(text),
          m_progress(streams.bProgress ? std::make_unique<TerminalProgress>(
                                             streams.err, streams.columns, text,
                                             streams.bPlainProgress)
                                       : nullptr),
          m_report(streams.out,
                   options.bJson ? ReviseReport::Format::Json : ReviseReport::Format::Plain, text,
                   m_progress.get()) {
        m_summary.bUpdate = options.bYes;
    }

    int run() {
        if (!readCatalogue()) {
            return end(ReviseReport::Status::NoSabunFiles, ReviseCommand::kExitConfiguration);
        }
        const std::vector<std::string> fonts = search();
        list(fonts);
        if (StopSignal::isRaised()) {
            m_summary.code = kUpdateStopped;
            m_summary.stopSignal = StopSignal::signalNumber();
            return end(ReviseReport::Status::Stopped, exitStatusOf(kUpdateStopped));
        }
        if (fonts.empty()) {
            return end(ReviseReport::Status::NothingFound, 0);
        }
        if (!m_options.bYes) {
            return end(ReviseReport::Status::Listed, 0);
        }
        return revise(fonts);
    }

  private:
    // The catalogue of the host folder; false when it holds no usable
    // sabun file, which no search can make up for.
    bool readCatalogue() {
        warnOfCompetingSabunFiles();
        m_summary.sabunFiles = m_ctrl->updateSourceEntries().size();
        const std::string application = Platform::instance().applicationPath();
        if (!application.empty()) {
            m_summary.hostFolder = PathTool::appendingPathComponent(
                PathTool::deletingLastPathComponent(application), "host");
        }
        return m_summary.sabunFiles > 0;
    }

    // Several sabun files for one font: which one is taken, if any, on
    // standard error, whatever the format of standard output.
    void warnOfCompetingSabunFiles() {
        for (const FontCheckCtrl::CompetingSabunFiles& competing : m_ctrl->competingSabunFiles()) {
            std::string names;
            for (const std::string& path : competing.fullpaths) {
                names += (names.empty() ? "" : m_text.pick(", ", "、")) +
                         TerminalText::printable(PathTool::lastPathComponent(path));
            }
            const std::string font = TerminalText::printable(competing.fontfile);
            std::string text =
                m_text.isJapanese()
                    ? font + "を改訂する改訂ファイルが複数あります\uFF08" + names + "\uFF09。"
                    : "several sabun files name " + font + " (" + names + "); ";
            if (competing.taken) {
                const std::string taken =
                    TerminalText::printable(PathTool::lastPathComponent(*competing.taken));
                text += m_text.isJapanese() ? taken + "を使います。" : taken + " is taken";
            } else {
                text += m_text.pick("none is taken, and the font is not revised",
                                    "どれも使わず、このフォントは改訂しません。");
            }
            m_streams.err << "tokiwaza-revise: " << text << "\n";
        }
    }

    std::vector<std::string> search() {
        m_ctrl->searchOpenTypeFont(searchCallback, &m_report);
        if (m_progress) {
            m_progress->clear();
        }
        std::vector<std::string> fonts = m_ctrl->getUpdateFontArray();
        m_summary.found = fonts.size();
        return fonts;
    }

    // What each font is and, without --yes, what it would become; then the
    // state of every copy the search met.
    void list(const std::vector<std::string>& fonts) {
        std::vector<FontPreview> previews;
        for (const std::string& path : fonts) {
            if (StopSignal::isRaised()) {
                break;
            }
            previews.push_back(FontPreview::describe(path, *m_ctrl, !m_options.bYes));
            if (!m_options.bYes && previews.back().assembleCode == kUpdateOK) {
                ++m_summary.wouldRevise;
            }
        }
        m_report.found(previews, !m_options.bYes);

        // With --yes the found fonts are told by their results; without it
        // each has its state from the build in memory.
        std::vector<FontPreview> copies;
        size_t nextPreview = 0;
        for (const FontCheckCtrl::MetCopy& copy : m_ctrl->metCopies()) {
            ++m_summary.copies;
            if (copy.state != FontCheckCtrl::MetCopy::State::kToRevise) {
                copies.push_back(FontPreview::setAside(copy, *m_ctrl));
            } else if (!m_options.bYes && nextPreview < previews.size()) {
                // The found list is in the order the search met its copies.
                copies.push_back(previews[nextPreview++]);
            } else {
                continue;
            }
            if (copies.back().state == FontPreview::State::kCurrent) {
                ++m_summary.current;
            } else if (copies.back().state == FontPreview::State::kRefused) {
                ++m_summary.refused;
            }
        }
        m_report.copies(copies);
    }

    int revise(const std::vector<std::string>& fonts) {
        UpdateRun run(fonts);
        run.setLockWait(m_streams.lockWait, lockWaitCallback, &m_report);
        // The jobs' progress texts come in the command's language.
        run.setMessageRenderer(&m_text.catalogue());
        RunContext context{&m_report, &fonts};
        run.setFontWatch(UpdateRun::FontWatch{&RunContext::began, &RunContext::ended, &context});
        if (m_streams.audit != nullptr) {
            m_streams.audit->beforeRun(fonts);
        }
        const int32_t code = run.run(updateCallback, &context);
        refreshFontCaches(run);
        if (m_streams.audit != nullptr) {
            m_streams.audit->afterRun(run, code);
        }
        m_summary.revised = run.revisedCount();
        if (code == kUpdateOK) {
            return end(ReviseReport::Status::Revised, 0);
        }
        const Failure failure = run.failure();
        const ReviseReport::Cause cause{
            failure,
            m_text.failureText().cause(failure, run.failedPath(),
                         Platform::instance().temporaryDirectory(), m_streams.bAdministrator)};
        for (size_t i = 0; i < fonts.size(); ++i) {
            switch (run.outcomes()[i]) {
                case UpdateRun::Outcome::Failed:
                    m_report.fontFailed(i, fonts[i], code, cause);
                    break;
                case UpdateRun::Outcome::Busy: {
                    // Each held font has a cause sentence of its own path.
                    const Failure held = run.busyFailure(fonts[i]);
                    const ReviseReport::Cause busy{
                        held, m_text.failureText().cause(held, fonts[i],
                                                         Platform::instance().temporaryDirectory(),
                                                         m_streams.bAdministrator)};
                    m_report.fontFailed(i, fonts[i], kUpdateErrorBusy, busy);
                    ++m_summary.busy;
                    break;
                }
                case UpdateRun::Outcome::NotAttempted:
                    m_report.fontNotAttempted(i, fonts[i]);
                    break;
                case UpdateRun::Outcome::Revised:
                case UpdateRun::Outcome::RevisedByOther:
                    break;
            }
        }
        m_summary.code = code;
        m_summary.failedPath = run.failedPath();
        m_summary.cause = cause;
        if (code == kUpdateStopped) {
            m_summary.stopSignal = StopSignal::signalNumber();
            return end(ReviseReport::Status::Stopped, exitStatusOf(code));
        }
        if (code == kUpdateErrorBusy) {
            return end(ReviseReport::Status::Busy, exitStatusOf(code));
        }
        return end(ReviseReport::Status::Failed, exitStatusOf(code));
    }

    // The caches of the folders that now hold revised fonts. A folder whose
    // cache could not be brought up to date is told, and the run's result
    // stands.
    void refreshFontCaches(const UpdateRun& run) {
        const FontCache::Outcome refreshed =
            FontCache::refresh(run.fontsThatCameOut(UpdateRun::Outcome::Revised));
        for (const FontCache::Warning& warning : refreshed.warnings) {
            m_report.cacheWarning(warning.folder, warning.problem);
        }
    }

    int end(ReviseReport::Status status, int exitStatus) {
        m_summary.status = status;
        m_report.summary(m_summary);
        return exitStatus;
    }

    const ReviseCommand::Streams& m_streams;
    const Options& m_options;
    const CommandText& m_text;
    std::unique_ptr<TerminalProgress> m_progress;
    ReviseReport m_report;
    ReviseReport::Summary m_summary;
    ControllerScope m_ctrl;
};

}  // namespace

const char* ReviseCommand::helpText(CommandText::Language language) {
    return CommandText(language).helpText();
}

int ReviseCommand::run(const std::vector<std::string>& args, Streams streams) {
    const CommandText text(streams.language);
    Options options;
    std::string error;
    if (!parseOptions(args, text, options, error)) {
        streams.err << "tokiwaza-revise: " << error << "\n"
                    << text.pick("Try 'tokiwaza-revise --help'.\n",
                                 "使い方は 'tokiwaza-revise --help' で表示できます。\n");
        return kExitUsage;
    }
    if (options.bHelp) {
        streams.out << text.helpText();
        return 0;
    }
    if (options.bVersion) {
        streams.out << "tokiwaza-revise " << TOKIWAZA_VERSION << "\n";
        return 0;
    }
    return CommandRun(streams, options, text).run();
}
