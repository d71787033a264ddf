// The stop request of a program without a window: SIGINT, SIGTERM or SIGHUP
// turn into a flag that a long job looks at between its steps, the way the
// wizard looks at its Cancel button. A job stopped this way finishes the
// step at hand, so no file is left half written.
#pragma once

class StopSignal {
  public:
    // Installs the handlers (restarting interrupted calls, so no file
    // operation sees EINTR) and ignores SIGPIPE, so that a closed output
    // stream makes writes fail instead of ending the process mid-step. False
    // when a handler could not be installed.
    static bool install();
    // Whether a stop signal arrived since install().
    static bool isRaised();
    // The number of the first stop signal that arrived; 0 when none did.
    static int signalNumber();
};
