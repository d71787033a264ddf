// What tokiwaza-revise writes on standard output: plain lines for a person,
// or with --json one JSON object a line for a fleet tool. Live progress,
// when there is a terminal for it, goes through a TerminalProgress on
// standard error; the report clears it before each line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/revise/FontPreview.h"

class TerminalProgress;

class ReviseReport {
  public:
    enum class Format { Plain, Json };
    // How a command ended. Listed: without --yes, the fonts were listed.
    enum class Status { Listed, NothingFound, Revised, Failed, Stopped };

    struct Summary {
        Status status = Status::Listed;
        bool bUpdate = false;  // --yes
        size_t found = 0;
        size_t revised = 0;
        int32_t code = 0;            // the update result code; 0 unless Failed or Stopped
        std::string failedPath;      // the font at hand when Failed or Stopped during the run
        std::string hostFolder;
        size_t sabunFiles = 0;
        int stopSignal = 0;          // the signal that stopped the command, if one did
    };

    // `progress` may be null (no terminal).
    ReviseReport(std::ostream& out, Format format, TerminalProgress* progress);

    void searchFolder(const std::string& folder);
    void found(const std::vector<FontPreview>& fonts, bool bAssembled);
    void fontProgress(size_t index, size_t count, int32_t overallPercent, int32_t stepPercent,
                      const std::string& message1, const std::string& message2);
    void fontRevised(size_t index, const std::string& path);
    // A font that ended with a non-zero code (6: stopped).
    void fontFailed(size_t index, const std::string& path, int32_t code);
    void fontNotAttempted(size_t index, const std::string& path);
    void summary(const Summary& summary);

    static const char* statusName(Status status);

  private:
    void line(const std::string& text);

    std::ostream& m_out;
    Format m_format;
    TerminalProgress* m_progress;
};
