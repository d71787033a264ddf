// The live lines of tokiwaza-revise on a terminal: the folder being
// searched, then for the font at hand its first message, two bars with
// the overall and the step percent, and its second message. Each report redraws the lines in place; clear() takes them away
// before a line of the report is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class TerminalProgress {
  public:
    // `columns` tells the terminal's width at each report; null: 80.
    TerminalProgress(std::ostream& stream, size_t (*columns)());

    void searching(const std::string& folder);
    // `index` is zero-based.
    void updating(size_t index, size_t count, int32_t overallPercent, int32_t stepPercent,
                  const std::string& message1, const std::string& message2);
    // Erases the live lines; the cursor is left where the first one began.
    void clear();

    // "[#####...............]  25 %": a bar of `width` cells and the
    // percent as given (the bar itself is held within 0 to 100).
    static std::string bar(int32_t percent, size_t width);

  private:
    void draw(const std::vector<std::string>& lines);

    size_t columns() const;

    std::ostream& m_stream;
    size_t (*m_columns)();
    size_t m_liveLines = 0;
};
