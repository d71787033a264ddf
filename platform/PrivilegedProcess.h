// Set-up of a process that runs with privileges another user asked for (the
// helper started through pkexec): nothing of the caller's environment is
// kept, so that no variable (TMPDIR, HOME, TZ, ICU_DATA, locale settings)
// can steer where it writes or what it loads.
#pragma once

class PrivilegedProcess {
  public:
    // Empties the environment but for a fixed PATH, makes the working folder
    // "/", sets the file creation mask to 022, ignores SIGPIPE (a caller that
    // went away is a failed write, not the end of the process) and opens
    // /dev/null for any of the standard descriptors that is closed. Call it
    // first, before any other thread starts. False when a step failed.
    static bool prepare();
};
