// What went wrong, as a value each layer returns to the one above: the
// update result code, the step, the cause, and the object the step was
// working on. The programs render it at their edge (a window, a line, a
// JSON field, a journal record); nothing below them turns it into words.
#pragma once

#include <cstdint>
#include <string>

#include "base/Cause.h"
#include "base/UpdateStep.h"

struct Failure {
    int32_t result = 0;                // the update result code; 0: nothing failed
    UpdateStep step = UpdateStep::None;
    Cause cause;
    // The object: the file the step worked on, the table (its tag) or the
    // field, the table's directory entry and the sabun instruction.
    std::string path;
    std::string tag;
    int32_t entry = -1;
    int32_t instruction = -1;

    bool failed() const { return result != 0; }
};
