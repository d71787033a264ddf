#include "discovery/HelperClient.h"

#include <algorithm>
#include <csignal>
#include <utility>

#include "base/MessageCatalogue.h"
#include "base/PathTool.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kPkexecName = "pkexec";
constexpr const char* kHelperName = "tokiwaza-revise";
constexpr const char* kServeOption = "--serve";

// pkexec's exit statuses when it did not run the helper: the dialog was
// dismissed; polkit refused, or pkexec failed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefusedOrFailed = 127;
// pkexec's own text agent, asking for the password on a terminal, gives up
// with a trap when the terminal's input ends (Ctrl-D at the prompt): the
// user did not authenticate, and the helper never ran.
constexpr int kPkexecInputEnded = 128 + SIGTRAP;

// converse() for a helper that ended before its Hello.
constexpr int32_t kEndedBeforeHello = -1;

// An existing file, not a folder, that someone may execute.
bool isExecutableFile(const std::string& path) {
    Platform& platform = Platform::instance();
    bool isDirectory = false;
    FileAttributes attributes;
    return !path.empty() && path[0] == '/' && platform.fileExists(path, &isDirectory) &&
           !isDirectory && platform.fileAttributes(path, attributes) &&
           (attributes.permissions & 0111) != 0;
}

// The program that pkexec in `command` is to run: its first argument that is
// not an option.
const std::string* programRunByPkexec(const std::vector<std::string>& command) {
    if (command.empty() || PathTool::lastPathComponent(command.front()) != kPkexecName) {
        return nullptr;
    }
    for (size_t i = 1; i < command.size(); ++i) {
        if (command[i].empty() || command[i][0] != '-') {
            return &command[i];
        }
    }
    return nullptr;
}

}  // namespace

HelperClient::HelperClient(std::vector<std::string> command) : m_command(std::move(command)) {}

bool HelperClient::isNeededFor(const std::vector<std::string>& fonts) {
    return std::any_of(fonts.begin(), fonts.end(), [](const std::string& path) {
        return !OpenTypeManager::mayReplaceInstalledFont(Platform::instance(), path);
    });
}

std::vector<std::string> HelperClient::commandBeside(const std::string& applicationPath) {
    const std::string folder = PathTool::deletingLastPathComponent(applicationPath);
    return {kPkexec, PathTool::appendingPathComponent(folder, kHelperName), kServeOption};
}

int32_t HelperClient::run(const std::vector<std::string>& fonts, UpdateProgressCallback callback,
                          void* userData) {
    m_revised = 0;
    m_failedPath.clear();
    m_failure = Failure{};
    // A missing helper would make pkexec end with the 127 of a refusal, so
    // it is looked for first; a missing pkexec fails to start.
    const std::string* program = programRunByPkexec(m_command);
    if ((program != nullptr && !isExecutableFile(*program)) || !m_process.start(m_command)) {
        return kHelperNotStarted;
    }
    const int32_t code = converse(fonts, callback, userData);
    // The helper ends when its input does; wait for it in every case, so
    // that nothing of the run goes on after this returns.
    const int status = m_process.wait();
    if (code != kEndedBeforeHello) {
        return code;
    }
    switch (status) {
        case kPkexecDismissed:
            return kHelperDismissed;
        case kPkexecRefusedOrFailed:
        case kPkexecInputEnded:
            return kHelperNotAuthorized;
        default:
            return kHelperFailed;
    }
}

int32_t HelperClient::converse(const std::vector<std::string>& fonts,
                               UpdateProgressCallback callback, void* userData) {
    ByteStream& stream = m_process.stream();
    HelperProtocol::Frame frame;
    // Until the helper says hello, pkexec is still asking for a password or
    // has given up; its exit status then tells why.
    switch (HelperProtocol::readFrame(stream, {HelperProtocol::kHello}, frame)) {
        case HelperProtocol::ReadStatus::OK:
            break;
        case HelperProtocol::ReadStatus::End:
            return kEndedBeforeHello;
        case HelperProtocol::ReadStatus::Bad:
            return kHelperFailed;
    }
    std::vector<uint8_t> paths;
    if (!HelperProtocol::decodeHello(frame.payload) ||
        !HelperProtocol::encodePaths(fonts, paths) ||
        !HelperProtocol::writeFrame(stream, HelperProtocol::kPaths, paths)) {
        return kHelperFailed;
    }

    for (;;) {
        switch (HelperProtocol::readFrame(stream, {HelperProtocol::kReport, HelperProtocol::kDone},
                                          frame)) {
            case HelperProtocol::ReadStatus::OK:
                break;
            case HelperProtocol::ReadStatus::End:
            case HelperProtocol::ReadStatus::Bad:
                return kHelperFailed;
        }
        if (frame.type == HelperProtocol::kDone) {
            HelperProtocol::Result result;
            if (!HelperProtocol::decodeResult(frame.payload, result) ||
                result.revisedCount > fonts.size() ||
                (!result.outcomes.empty() && result.outcomes.size() != fonts.size())) {
                return kHelperFailed;
            }
            // A failure names one of the fonts sent, and success none; a run
            // that another run kept from its first font names none either.
            const bool bNamesSentFont =
                std::find(fonts.begin(), fonts.end(), result.failedPath) != fonts.end();
            const bool bNamesNone = result.failedPath.empty();
            if (result.code == kUpdateOK          ? !bNamesNone
                : result.code == kUpdateErrorBusy ? !(bNamesSentFont || bNamesNone)
                                                  : !bNamesSentFont) {
                return kHelperFailed;
            }
            // The first release told only how many: the first fonts sent.
            if (!result.bOutcomesKnown) {
                result.outcomes.assign(fonts.size(),
                                       static_cast<uint8_t>(UpdateRun::Outcome::NotAttempted));
                std::fill_n(result.outcomes.begin(), result.revisedCount,
                            static_cast<uint8_t>(UpdateRun::Outcome::Revised));
            }
            std::vector<std::string> revised;
            size_t done = 0;
            for (size_t i = 0; i < result.outcomes.size(); ++i) {
                const auto outcome = static_cast<UpdateRun::Outcome>(result.outcomes[i]);
                if (result.outcomes[i] > static_cast<uint8_t>(UpdateRun::Outcome::Busy)) {
                    return kHelperFailed;
                }
                if (outcome == UpdateRun::Outcome::Revised) {
                    revised.push_back(fonts[i]);
                }
                if (outcome == UpdateRun::Outcome::Revised ||
                    outcome == UpdateRun::Outcome::RevisedByOther) {
                    ++done;
                }
            }
            if (done != result.revisedCount) {
                return kHelperFailed;
            }
            m_revised = result.revisedCount;
            m_revisedFonts = std::move(revised);
            m_failedPath = result.failedPath;
            m_failure = result.failure;
            if (m_failure.path.empty()) {
                m_failure.path = result.failedPath;
            }
            return result.code;
        }
        HelperProtocol::Report report;
        if (!HelperProtocol::decodeReport(frame.payload, report)) {
            return kHelperFailed;
        }
        const auto text = [this](const std::optional<Message>& id, const std::string& sent) {
            return id ? MessageCatalogue::renderWith(m_pRenderer, *id) : sent;
        };
        const bool bStop = callback != nullptr &&
                           callback(report.overallPercent, report.stepPercent,
                                    text(report.message1Id, report.message1),
                                    text(report.message2Id, report.message2), userData);
        if (!HelperProtocol::writeFrame(stream, HelperProtocol::kAnswer,
                                        HelperProtocol::encodeAnswer(bStop))) {
            return kHelperFailed;
        }
    }
}
