// What tokiwaza-revise writes on standard output: plain lines for a person,
// or with --json one JSON object a line for a fleet tool (every line with
// the schema version kJsonSchema; the man page lists every field). Live
// progress, when there is a terminal for it, goes through a
// TerminalProgress on standard error; the report clears it before each
// line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "engine/OpenTypeTypes.h"
#include "platform/FontCache.h"
#include "tools/revise/CommandText.h"
#include "tools/revise/FontPreview.h"

class JsonLine;
class TerminalProgress;

class ReviseReport {
  public:
    enum class Format { Plain, Json };
    // How a command ended. Listed: without --yes, the fonts were listed.
    // NoSabunFiles: the host folder holds no usable sabun file. Busy:
    // another run on the machine did not end within the wait.
    enum class Status { Listed, NothingFound, NoSabunFiles, Revised, Failed, Stopped, Busy };

    // The version of the --json lines' fields; raised when a field changes
    // its meaning or goes away.
    static constexpr int kJsonSchema = 1;

    // Why a font failed, as the command tells it.
    struct Cause {
        Failure failure;
        std::string sentence;  // empty when the cause names nothing
    };

    struct Summary {
        Status status = Status::Listed;
        bool bUpdate = false;  // --yes
        size_t found = 0;
        size_t revised = 0;
        // Without --yes: the fonts whose new font was built in memory.
        size_t wouldRevise = 0;
        // Every copy of the fonts the search met, and of them those current
        // (newer than what the sabun file revises) and those refused (by
        // the search or, without --yes, by the build in memory).
        size_t copies = 0;
        size_t current = 0;
        size_t refused = 0;
        int32_t code = 0;            // the update result code; 0 unless Failed or Stopped
        std::string failedPath;      // the font at hand when Failed or Stopped during the run
        Cause cause;
        std::string hostFolder;
        size_t sabunFiles = 0;
        int stopSignal = 0;          // the signal that stopped the command, if one did
        size_t busy = 0;             // fonts whose lock another run held for the whole wait
    };

    // `progress` may be null (no terminal).
    ReviseReport(std::ostream& out, Format format, const CommandText& text,
                 TerminalProgress* progress);

    void searchFolder(const std::string& folder);
    void found(const std::vector<FontPreview>& fonts, bool bAssembled);
    // The state of each copy: with --json a "copy" line each; in plain
    // lines the copies set aside (current or refused), the found ones having
    // been listed already.
    void copies(const std::vector<FontPreview>& copies);
    static const char* stateName(FontPreview::State state);
    // The run waits for another run on the machine to end.
    void waitingForAnotherRun();
    void fontProgress(size_t index, size_t count, int32_t overallPercent, int32_t stepPercent,
                      const std::string& message1, const std::string& message2);
    void fontRevised(size_t index, const std::string& path);
    // A font that ended with a non-zero code (6: stopped, 12: its lock was
    // held for the whole wait).
    void fontFailed(size_t index, const std::string& path, int32_t code, const Cause& cause);
    void fontNotAttempted(size_t index, const std::string& path);
    // The font cache of `folder` was not brought up to date after the run.
    void cacheWarning(const std::string& folder, FontCache::Problem problem);
    void summary(const Summary& summary);

    static const char* statusName(Status status);

  private:
    void line(const std::string& text);
    void addCause(JsonLine& json, const Cause& cause) const;
    std::string resultText(int32_t code) const;
    std::string fontsText(size_t count) const;
    std::string copiesText(size_t count) const;
    std::string refusalText(const FontPreview& font) const;
    void plainSummary(const Summary& summary);

    std::ostream& m_out;
    Format m_format;
    const CommandText& m_text;
    TerminalProgress* m_progress;
};
