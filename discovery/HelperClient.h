// The wizard's side of the conversation with the privileged helper: starts
// the helper's command line, hands it the fonts to revise and passes every
// progress report to the update callback, sending its answer back, so that
// the run behaves as the same run in the wizard's own process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/MessageRenderer.h"
#include "base/Failure.h"
#include "discovery/HelperProtocol.h"
#include "engine/OpenTypeTypes.h"
#include "platform/ChildProcess.h"

class HelperClient {
  public:
    // `command`: the program's absolute path first, then its arguments.
    explicit HelperClient(std::vector<std::string> command);

    // Whether the run over `fonts` needs the helper: this process may not
    // replace one of them (the update job's may-delete test fails for it,
    // or the job could not even open it).
    static bool isNeededFor(const std::vector<std::string>& fonts);
    // The command that starts the helper installed beside the program at
    // `applicationPath`, through pkexec.
    static std::vector<std::string> commandBeside(const std::string& applicationPath);

    // The renderer of the messages the helper sends as ids, so that the
    // callback's texts arrive in the program's language (the Japanese texts
    // when none is handed in). Texts the helper sends without an id are
    // passed on as they are. It must outlive the run.
    void setMessageRenderer(const MessageRenderer* renderer) { m_pRenderer = renderer; }

    // The update run over `fonts` in the helper. Returns the run's result
    // code as the helper's update run gave it, or: kHelperNotStarted when
    // the command's program (or, for pkexec, the program it is to run) is
    // missing or not executable; kHelperDismissed or kHelperNotAuthorized
    // when pkexec ended with 126 or 127 before the helper said hello (or
    // with the trap of its text agent when the input ended at its prompt,
    // which is not authorised either);
    // kHelperFailed when the helper ended otherwise before the result.
    int32_t run(const std::vector<std::string>& fonts, UpdateProgressCallback callback,
                void* userData);

    // After run(): how many fonts were revised, which ones (by the helper
    // itself, in the order sent), and the font that failed or, with 12, the
    // first whose lock another run held (empty when none did, or when the
    // helper failed).
    size_t revisedCount() const { return m_revised; }
    const std::vector<std::string>& revisedFonts() const { return m_revisedFonts; }
    const std::string& failedPath() const { return m_failedPath; }
    // Why the run failed, as the helper told it: the cause is unknown (none)
    // from a helper that does not tell it, and when the run did not take
    // place or broke off in the helper.
    const Failure& failure() const { return m_failure; }
    // The helper's process id while run() talks to it (-1 otherwise).
    int processId() const { return m_process.processId(); }

  private:
    int32_t converse(const std::vector<std::string>& fonts, UpdateProgressCallback callback,
                     void* userData);

    std::vector<std::string> m_command;
    const MessageRenderer* m_pRenderer = nullptr;
    ChildProcess m_process;
    size_t m_revised = 0;
    std::vector<std::string> m_revisedFonts;
    std::string m_failedPath;
    Failure m_failure;
};
