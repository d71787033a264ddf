// One update run: the update job on each font of a list, in order, with a
// fresh engine object per font. The first font that does not come out
// revised ends the run; no later font is attempted. The wizard's update
// worker, the command line and the tests all revise through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/OpenTypeTypes.h"

class UpdateRun {
  public:
    // `pauseAfterFont`: seconds to pause after each font that was revised.
    explicit UpdateRun(std::vector<std::string> fonts, double pauseAfterFont = 0.0);

    // Runs the jobs; the callback and user data go to every job unchanged,
    // with the run's count and each font's index. Returns kUpdateOK when
    // every font was revised, else the first failure's result code.
    int32_t run(UpdateProgressCallback callback, void* userData);

    const std::vector<std::string>& fonts() const { return m_fonts; }
    // Fonts revised so far; after a failure, the index of the failed font.
    size_t revisedCount() const { return m_revised; }
    // The path of the font that failed; empty when none did.
    const std::string& failedPath() const { return m_failedPath; }
    // Why the failed font failed: the step and the system's error.
    const UpdateFailureCause& failureCause() const { return m_failureCause; }

  private:
    std::vector<std::string> m_fonts;
    double m_pauseAfterFont;
    size_t m_revised = 0;
    std::string m_failedPath;
    UpdateFailureCause m_failureCause;
};
