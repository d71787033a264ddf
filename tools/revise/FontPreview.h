// What tokiwaza-revise tells of one found font: the font and revision
// installed, the sabun file the update job would take for it, and (when
// asked for) what the job would make of it, built in memory only: nothing
// is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class FontCheckCtrl;

class FontPreview {
  public:
    // Describes the font at `path` with the catalogue of `ctrl`. With
    // `bAssemble`, the new font is also built in memory from the sabun file,
    // the way the update job builds it, and its revision read.
    static FontPreview describe(const std::string& path, const FontCheckCtrl& ctrl,
                                bool bAssemble);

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
};
