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
#include <string>
#include <vector>

#include "platform/ByteStream.h"

class UpdateRun;

class HelperServer {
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
    bool reportAndAskStop(int32_t overallPercent, int32_t stepPercent,
                          const std::string& message1, const std::string& message2);

    ByteStream& m_stream;
    double m_pauseAfterFont;
    RunWitness* m_witness;
    int m_broken = kExitOK;  // set once the conversation has failed
    bool m_bStopAsked = false;  // answered stop while the run waited
};
