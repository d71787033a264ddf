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

#include "platform/ByteStream.h"

class HelperServer {
  public:
    // Exit statuses of the helper.
    static constexpr int kExitOK = 0;         // the run's result was sent, whatever it is
    static constexpr int kExitBadInput = 65;  // a frame out of turn, malformed or too large
    static constexpr int kExitLost = 74;      // the wizard went away
    static constexpr int kExitSetUp = 71;     // the process could not be prepared

    // `pauseAfterFont`: seconds to pause after each revised font.
    explicit HelperServer(ByteStream& stream, double pauseAfterFont);

    // The whole conversation; returns the exit status. Whatever ends it
    // early ends it at a progress point, before the font at hand is
    // touched: fonts already revised stay revised, no other is changed.
    int serve();

    // `tokiwaza-revise --serve`: prepares the process (PrivilegedProcess)
    // and serves on the standard input and output.
    static int serveStandardStreams();

  private:
    static bool reportCallBack(int32_t overallPercent, int32_t stepPercent,
                               const std::string& message1, const std::string& message2,
                               void* userData);
    bool report(int32_t overallPercent, int32_t stepPercent, const std::string& message1,
                const std::string& message2);

    ByteStream& m_stream;
    double m_pauseAfterFont;
    int m_broken = kExitOK;  // set once the conversation has failed
};
