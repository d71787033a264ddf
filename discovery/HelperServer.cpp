/*
 * Serves one update run to the client at the other end of a byte stream. It sends Hello, takes one
 * list of paths, compares it with its own search for fonts and, if all are accepted, runs the
 * update and ends with a Done frame. During the run the callbacks send a report at each progress
 * point and wait for the answer, so the client sets the pace and can stop the run. Two pieces of
 * state link the callbacks to serve(): m_broken keeps the exit code of a failed conversation, and
 * m_rendered remembers which message a text came from.
 */
#include "discovery/HelperServer.h"

#include <unordered_set>
#include <vector>

#include "base/MessageCatalogue.h"
#include "discovery/ControllerScope.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/HelperProtocol.h"
#include "discovery/UpdateRun.h"
#include "platform/FontCache.h"
#include "platform/PrivilegedProcess.h"

namespace {

// The wizard pauses this long after each revised font; so does its helper.
constexpr double kWizardPauseAfterFont = 0.1;

}  // namespace

// The witness may be null; serve() tests it before each use.
HelperServer::HelperServer(ByteStream& stream, double pauseAfterFont, RunWitness* witness)
    : m_stream(stream), m_pauseAfterFont(pauseAfterFont), m_witness(witness) {}

int HelperServer::serveStandardStreams(RunWitness* witness) {
    // Has to succeed before a byte is exchanged; on failure the client sees the stream end without
    // a Hello.
    if (!PrivilegedProcess::prepare()) {
        return kExitSetUp;
    }
    ByteStream stream = ByteStream::standardStreams();
    return HelperServer(stream, kWizardPauseAfterFont, witness).serve();
}

int HelperServer::serve() {
    if (!HelperProtocol::writeFrame(m_stream, HelperProtocol::kHello,
                                    HelperProtocol::encodeHello())) {
        return kExitLost;
    }
    HelperProtocol::Frame frame;
    switch (HelperProtocol::readFrame(m_stream, {HelperProtocol::kPaths}, frame)) {
        case HelperProtocol::ReadStatus::OK:
            break;
        case HelperProtocol::ReadStatus::End:
            return kExitLost;
        case HelperProtocol::ReadStatus::Bad:
            return kExitBadInput;
    }
    std::vector<std::string> paths;
    if (!HelperProtocol::decodePaths(frame.payload, paths)) {
        return kExitBadInput;
    }

    ControllerScope ctrl;
    // The helper's own search: only what it finds may be revised.
    ctrl->searchOpenTypeFont(nullptr, nullptr);
    const std::vector<std::string>& found = ctrl->getUpdateFontArray();
    // Paths are compared as exact strings, so another spelling of a found font's path is refused.
    std::unordered_set<std::string> accepted(found.begin(), found.end());
    // A copy the search met current was revised by another run after the
    // wizard listed it: the run counts it as done and writes nothing to it.
    for (const FontCheckCtrl::MetCopy& copy : ctrl->metCopies()) {
        if (copy.state == FontCheckCtrl::MetCopy::State::kCurrent) {
            accepted.insert(copy.path);
        }
    }

    HelperProtocol::Result result;
    // The failure goes with the code, so the wizard can say why.
    result.bFailureKnown = true;
    // One refused path refuses the whole list before anything is written. If the second of three
    // is unknown, Done carries kUpdateErrorFont, that path, a count of 0 and no outcomes.
    for (const std::string& path : paths) {
        if (accepted.count(path) == 0) {
            // Refused as the update job refuses a font it cannot take.
            result.code = kUpdateErrorFont;
            result.failedPath = path;
            result.failure.result = result.code;
            result.failure.path = path;
            if (m_witness != nullptr) {
                m_witness->refused(path, result.code);
            }
            break;
        }
    }
    if (result.code == kUpdateOK) {
        UpdateRun run(paths, m_pauseAfterFont);
        run.setLockWait(UpdateRun::kDefaultLockWait, lockWaitCallBack, this);
        run.setMessageRenderer(this);
        if (m_witness != nullptr) {
            m_witness->beforeRun(paths);
        }
        result.code = run.run(reportCallBack, this);
        // Each folder as its owner; what could not be refreshed leaves the
        // run's result as it is.
        (void)FontCache::refresh(run.fontsThatCameOut(UpdateRun::Outcome::Revised));
        if (m_witness != nullptr) {
            m_witness->afterRun(run, result.code);
        }
        // Tested after the cache refresh and the witness, so fonts revised before the client was
        // lost are still refreshed and recorded. No Done follows, as the stream can no longer be
        // used.
        if (m_broken != kExitOK) {
            return m_broken;
        }
        result.revisedCount = static_cast<uint32_t>(run.revisedCount());
        result.failedPath = run.failedPath();
        for (const UpdateRun::Outcome outcome : run.outcomes()) {
            result.outcomes.push_back(static_cast<uint8_t>(outcome));
        }
        result.failure = run.failure();
        // encodeResult sends this copy; without it the client would get an empty call.
        result.call = result.failure.cause.call;
    }
    if (!HelperProtocol::writeFrame(m_stream, HelperProtocol::kDone,
                                    HelperProtocol::encodeResult(result))) {
        return kExitLost;
    }
    // The exit code tells how the conversation went, not the update: a failed run whose Done was
    // sent also ends with kExitOK.
    return kExitOK;
}

// This callback returns nothing, so the answer is kept in m_bStopAsked. A stop given during the
// wait takes effect when reportCallBack next returns, even if the answer there is to go on.
void HelperServer::lockWaitCallBack(void* userData) {
    auto* server = static_cast<HelperServer*>(userData);
    const std::string message = server->render(UpdateRun::lockWaitMessage());
    server->m_bStopAsked = server->reportAndAskStop(0, 0, message, std::string());
}

bool HelperServer::reportCallBack(int32_t overallPercent, int32_t stepPercent,
                                  const std::string& message1, const std::string& message2,
                                  void* userData) {
    auto* server = static_cast<HelperServer*>(userData);
    const bool bStop = server->reportAndAskStop(overallPercent, stepPercent, message1, message2);
    return bStop || server->m_bStopAsked;
}

// Notes the pair of text and message, because the run hands its callback the text alone and
// reportAndAskStop has to find the id again.
std::string HelperServer::render(const Message& message) const {
    std::string text = MessageCatalogue::japanese().render(message);
    m_rendered.emplace_back(text, message);
    return text;
}

std::optional<Message> HelperServer::renderedAs(const std::string& text) const {
    // Searched from the newest entry, so of two messages with the same text the later one is
    // taken. A text not rendered here has no id and is sent as it is.
    for (auto it = m_rendered.rbegin(); it != m_rendered.rend(); ++it) {
        if (it->first == text) {
            return it->second;
        }
    }
    return std::nullopt;
}

bool HelperServer::reportAndAskStop(int32_t overallPercent, int32_t stepPercent,
                                    const std::string& message1, const std::string& message2) {
    // Once the conversation has failed every answer is stop.
    if (m_broken != kExitOK) {
        return true;
    }
    HelperProtocol::Report report{overallPercent, stepPercent, message1, message2,
                                  renderedAs(message1), renderedAs(message2)};
    // Cleared after both lookups above, which need the entries; the next report then matches just
    // what was rendered since this one.
    m_rendered.clear();
    if (!HelperProtocol::writeFrame(m_stream, HelperProtocol::kReport,
                                    HelperProtocol::encodeReport(report))) {
        m_broken = kExitLost;
        return true;
    }
    HelperProtocol::Frame frame;
    // Starts as stop, so the run does not go on without a decoded answer.
    bool bStop = true;
    switch (HelperProtocol::readFrame(m_stream, {HelperProtocol::kAnswer}, frame)) {
        case HelperProtocol::ReadStatus::OK:
            if (!HelperProtocol::decodeAnswer(frame.payload, bStop)) {
                m_broken = kExitBadInput;
                return true;
            }
            return bStop;
        case HelperProtocol::ReadStatus::End:
            m_broken = kExitLost;
            return true;
        case HelperProtocol::ReadStatus::Bad:
            m_broken = kExitBadInput;
            return true;
    }
    return true;
}
