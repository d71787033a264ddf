// Why a call of the platform failed: the system's error number and the
// system call that gave it. The platform keeps the last one of each thread,
// so that the layers above can say "No space left on device" instead of a
// bare false, without every service growing an output parameter.
#pragma once

struct SystemFailure {
    int error = 0;           // errno of the failing call; 0 when no system call failed
    const char* call = "";   // the system call ("openat", "write", "renameat", ...), a literal
};
