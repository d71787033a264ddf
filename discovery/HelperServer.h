// The privileged helper's side of the conversation with the wizard: it runs
// the update run that the wizard asks for, on the paths that its own search
// would revise, and hands every progress report to the wizard, waiting for
// the answer before it goes on.
//
// Nothing the wizard says is trusted beyond the list of paths: the helper
// builds its own catalogue from its own host folder and runs its own search
// of the local volumes (with the identity check of every candidate). A path
// that this search did not find is refused, and then no font is revised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Message.h"
#include "base/MessageRenderer.h"
#include "platform/ByteStream.h"

class UpdateRun;

class HelperServer : private MessageRenderer {
  public:
    // Told of every font the helper revises, refuses or fails, so that the
    // program can keep a record of what root did; the helper itself keeps
    // none and prints nothing.
    class RunWitness {
      public:
        virtual ~RunWitness() = default;
        // A path of the wizard's list that the helper's own search did not
        // find: no font of the list is revised.
        virtual void refused(const std::string& path, int32_t code) = 0;
        // Before and after the update run on `fonts`.
        virtual void beforeRun(const std::vector<std::string>& fonts) = 0;
        virtual void afterRun(const UpdateRun& run, int32_t code) = 0;
    };

    // Exit statuses of the helper.
    static constexpr int kExitOK = 0;         // the run's result was sent, whatever it is
    static constexpr int kExitBadInput = 65;  // a frame out of turn, malformed or too large
    static constexpr int kExitLost = 74;      // the wizard went away
    static constexpr int kExitSetUp = 71;     // the process could not be prepared

    // `pauseAfterFont`: seconds to pause after each revised font.
    // `witness` may be null.
    HelperServer(ByteStream& stream, double pauseAfterFont, RunWitness* witness = nullptr);

    // The whole conversation; returns the exit status. Whatever ends it
    // early ends it at a progress point, before the font at hand is
    // touched: fonts already revised stay revised, no other is changed.
    int serve();

    // `tokiwaza-revise --serve`: prepares the process (PrivilegedProcess)
    // and serves on the standard input and output.
    static int serveStandardStreams(RunWitness* witness);

  private:
    // The run waits for another run on the machine: the wizard is told with
    // a report of its own, and a stop answered there ends the run at its
    // first progress point.
    static void lockWaitCallBack(void* userData);
    static bool reportCallBack(int32_t overallPercent, int32_t stepPercent,
                               const std::string& message1, const std::string& message2,
                               void* userData);
    // Hands one progress report to the wizard and waits for its answer:
    // true when the run is to stop (asked to, or the conversation failed).
    // The report carries each message's id as well, where this helper's
    // renderer made its text.
    bool reportAndAskStop(int32_t overallPercent, int32_t stepPercent,
                          const std::string& message1, const std::string& message2);

    // The renderer the helper hands its run: the Japanese text, remembered
    // with the message it renders until the next report, so that the report
    // sends the id for the wizard to render in its user's language.
    std::string render(const Message& message) const override;
    // The message that rendered as `text` since the last report.
    std::optional<Message> renderedAs(const std::string& text) const;

    ByteStream& m_stream;
    double m_pauseAfterFont;
    RunWitness* m_witness;
    int m_broken = kExitOK;  // set once the conversation has failed
    bool m_bStopAsked = false;  // answered stop while the run waited
    // The texts rendered since the last report, with their messages.
    mutable std::vector<std::pair<std::string, Message>> m_rendered;
};
