// A program started as a child process, talking over one socket that is its
// standard input and output. Its standard error goes to /dev/null: the
// program below the wizard shows nothing and logs nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/ByteStream.h"

class ChildProcess {
  public:
    ChildProcess() = default;
    // Closes the stream and waits for the child, if it was started and not
    // yet waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `command` (the program's absolute path first, then its
    // arguments) with the caller's environment and default signal handling.
    // False when the program cannot be started (it is missing, not
    // executable, or no process can be made).
    bool start(const std::vector<std::string>& command);
    // The child's end of the conversation: read what it writes to its
    // standard output, write to its standard input.
    ByteStream& stream() { return m_stream; }
    // The child's process id while it runs; -1 before start and after wait.
    int processId() const { return m_pid; }
    // Closes the stream and waits until the child has ended. Its exit
    // status (0 to 255), or 128 + the signal that ended it; -1 when there is
    // no child to wait for.
    int wait();

  private:
    ByteStream m_stream;
    int m_pid = -1;
};
