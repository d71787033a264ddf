// The step of an update job in which a failure happened, for the programs
// to name beside the result code.
#pragma once

#include <cstdint>

enum class UpdateStep : uint8_t {
    None,
    Lock,            // waiting for another run to end
    OpenFont,        // opening the installed font or its folder
    FollowLink,      // a link to the installed font that root may not follow
    ReadFont,        // loading the installed font
    ReadSabun,       // finding or loading the sabun file
    Assemble,        // building the new font (it does not fit, or is not sound)
    WriteTemporary,  // writing the new font to the temporary folder
    Stage,           // copying the new font beside the installed one
    SetAttributes,   // giving the staged copy the installed file's attributes
    Verify,          // verifying the staged copy
    Replace,         // renaming the staged copy over the installed font
    RemoveTemporary, // removing the temporary file
};
