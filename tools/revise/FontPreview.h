// What tokiwaza-revise tells of one copy of a target font that the search
// met: the font and revision installed, the sabun file the update job would
// take for it, its state and, for a copy to revise (when asked for), what
// the job would make of it, built in memory only: nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Failure.h"
#include "discovery/FontCheckCtrl.h"

class FontPreview {
  public:
    using State = FontCheckCtrl::MetCopy::State;

    // Describes the found font at `path` with the catalogue of `ctrl`. With
    // `bAssemble`, the new font is also built in memory from the sabun file,
    // the way the update job builds it, and its revision read; a font that
    // cannot be built is refused, with the failure of the build.
    static FontPreview describe(const std::string& path, const FontCheckCtrl& ctrl,
                                bool bAssemble);
    // Describes a copy that the search set aside (current or refused).
    static FontPreview setAside(const FontCheckCtrl::MetCopy& copy, const FontCheckCtrl& ctrl);

    std::string path;
    // From the catalogue entry the update job would use; none when the job
    // finds no entry for the file's name.
    std::optional<std::string> fontName;
    std::optional<std::string> sabunPath;
    // 16.16 revisions as text ("1.000"); none when they cannot be read.
    std::optional<std::string> revision;
    std::optional<std::string> newRevision;
    // The result of building the new font in memory (kUpdateOK when it was
    // built); only with `bAssemble`.
    int32_t assembleCode = 0;
    // To revise, current, or refused with `failure`.
    State state = State::kToRevise;
    Failure failure;
    // In the found list: the search accepted it.
    bool bFound = false;
};
