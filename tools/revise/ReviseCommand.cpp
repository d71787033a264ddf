#include "tools/revise/ReviseCommand.h"

#include <memory>
#include <optional>

#include "base/PathTool.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeTypes.h"
#include "platform/FontCache.h"
#include "platform/Platform.h"
#include "platform/StopSignal.h"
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
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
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
            error = (!arg.empty() && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                    TerminalText::printable(arg) + "'";
            return false;
        }
    }
    return true;
}

// The search's progress and the stop signals.
struct SearchContext {
    ReviseReport* report;
};

bool searchCallback(const std::string& folder, void* userData) {
    if (StopSignal::isRaised()) {
        return true;
    }
    static_cast<SearchContext*>(userData)->report->searchFolder(folder);
    return false;
}

// The update run's progress, which fonts it has finished, and the stop
// signals. The callback is not told which font a report belongs to: a new
// font begins when the first message (which names the font) changes or the
// step percent starts again.
struct RunContext {
    ReviseReport* report;
    const std::vector<std::string>* fonts;
    std::optional<size_t> current;
    int32_t lastStep = 0;
    std::string lastMessage1;
    size_t reportedRevised = 0;

    void revisedUpTo(size_t count) {
        for (; reportedRevised < count && reportedRevised < fonts->size(); ++reportedRevised) {
            report->fontRevised(reportedRevised, (*fonts)[reportedRevised]);
        }
    }
};

bool updateCallback(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                    const std::string& message2, void* userData) {
    auto* context = static_cast<RunContext*>(userData);
    if (!context->current || message1 != context->lastMessage1 ||
        stepPercent < context->lastStep) {
        if (context->current) {
            // The run went on to the next font: the one before was revised.
            context->revisedUpTo(*context->current + 1);
        }
        context->current = context->current ? *context->current + 1 : 0;
    }
    context->lastStep = stepPercent;
    context->lastMessage1 = message1;
    const bool bStop = StopSignal::isRaised();
    // The report is shown also when the run is to stop, as in the wizard.
    context->report->fontProgress(*context->current, context->fonts->size(), overallPercent,
                                  stepPercent, message1, message2);
    return bStop;
}

int exitStatusOf(int32_t code) {
    // Result codes are small and positive; anything else still fails.
    return code > 0 && code < ReviseCommand::kExitUsage ? code : 1;
}

// Releases the discovery controller however the command ends.
struct ControllerRelease {
    ~ControllerRelease() { FontCheckCtrl::releaseFontCheckCtrl(); }
};

}  // namespace

const char* ReviseCommand::helpText() {
    return "Usage: tokiwaza-revise [--yes] [--json]\n"
           "\n"
           "Finds the installed copies of the K-FNT Tokiwaza Pro R, M and B fonts on the\n"
           "fixed local volumes, the way the font revision wizard does, and revises each\n"
           "in place from the sabun files in the folder \"host\" beside this program.\n"
           "Without --yes it lists the fonts found and what each would become, and\n"
           "changes nothing.\n"
           "\n"
           "Options:\n"
           "  -y, --yes      revise every font found, in order; the first failure ends the run\n"
           "      --json     write one JSON object a line on standard output (the fonts\n"
           "                 found, each result with its code and message, a summary)\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "On a terminal the folder being searched and each font's steps are shown on\n"
           "standard error as they go; on a pipe or a file they are not.\n"
           "SIGINT, SIGTERM or SIGHUP stops the run the way the wizard's Cancel does: the\n"
           "font at hand is left as it was or completely revised, nothing is left behind.\n"
           "\n"
           "Exit status:\n"
           "  0      every font found was revised, or none was found, or (without --yes)\n"
           "         the fonts were listed\n"
           "  2-11   the update result code of the font that failed (6: stopped)\n"
           "  64     usage error\n";
}

int ReviseCommand::run(const std::vector<std::string>& args, Streams streams) {
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        streams.err << "tokiwaza-revise: " << error << "\n"
                    << "Try 'tokiwaza-revise --help'.\n";
        return kExitUsage;
    }
    if (options.bHelp) {
        streams.out << helpText();
        return 0;
    }
    if (options.bVersion) {
        streams.out << "tokiwaza-revise " << TOKIWAZA_VERSION << "\n";
        return 0;
    }

    std::unique_ptr<TerminalProgress> progress;
    if (streams.bProgress) {
        progress = std::make_unique<TerminalProgress>(streams.err, streams.columns);
    }
    ReviseReport report(streams.out,
                        options.bJson ? ReviseReport::Format::Json : ReviseReport::Format::Plain,
                        progress.get());

    ControllerRelease release;
    FontCheckCtrl* ctrl = FontCheckCtrl::getFontCheckCtrl();
    ReviseReport::Summary summary;
    summary.bUpdate = options.bYes;
    summary.sabunFiles = ctrl->updateSourceEntries().size();
    const std::string application = Platform::instance().applicationPath();
    if (!application.empty()) {
        summary.hostFolder = PathTool::appendingPathComponent(
            PathTool::deletingLastPathComponent(application), "host");
    }

    SearchContext searchContext{&report};
    ctrl->searchOpenTypeFont(searchCallback, &searchContext);
    if (progress) {
        progress->clear();
    }
    const std::vector<std::string> fonts = ctrl->getUpdateFontArray();
    summary.found = fonts.size();

    std::vector<FontPreview> previews;
    for (const std::string& path : fonts) {
        if (StopSignal::isRaised()) {
            break;
        }
        previews.push_back(FontPreview::describe(path, *ctrl, !options.bYes));
    }
    report.found(previews, !options.bYes);

    if (StopSignal::isRaised()) {
        summary.status = ReviseReport::Status::Stopped;
        summary.code = kUpdateStopped;
        summary.stopSignal = StopSignal::signalNumber();
        report.summary(summary);
        return exitStatusOf(summary.code);
    }
    if (fonts.empty()) {
        summary.status = ReviseReport::Status::NothingFound;
        report.summary(summary);
        return 0;
    }
    if (!options.bYes) {
        summary.status = ReviseReport::Status::Listed;
        report.summary(summary);
        return 0;
    }

    UpdateRun run(fonts);
    RunContext runContext{&report, &fonts, std::nullopt, 0, std::string(), 0};
    const int32_t code = run.run(updateCallback, &runContext);
    FontCache::refresh(fonts, run.revisedCount());
    runContext.revisedUpTo(run.revisedCount());
    summary.revised = run.revisedCount();
    if (code == kUpdateOK) {
        summary.status = ReviseReport::Status::Revised;
        report.summary(summary);
        return 0;
    }
    report.fontFailed(run.revisedCount(), run.failedPath(), code);
    for (size_t i = run.revisedCount() + 1; i < fonts.size(); ++i) {
        report.fontNotAttempted(i, fonts[i]);
    }
    summary.status =
        code == kUpdateStopped ? ReviseReport::Status::Stopped : ReviseReport::Status::Failed;
    summary.code = code;
    summary.failedPath = run.failedPath();
    if (code == kUpdateStopped) {
        summary.stopSignal = StopSignal::signalNumber();
    }
    report.summary(summary);
    return exitStatusOf(code);
}
