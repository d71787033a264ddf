// The live lines of tokiwaza-revise on a terminal: the folder being
// searched, then for the font at hand its first message, two bars with
// the overall and the step percent, and its second message. Each report
// redraws the lines in place; clear() takes them away before a line of the
// report is written. On a terminal that takes no cursor movement (TERM
// dumb or unset) the same reports are plain lines, each written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/revise/CommandText.h"

class TerminalProgress {
  public:
    // `columns` tells the terminal's width at each report; null: 80.
    // `bPlain`: no cursor movement, no line erased.
    TerminalProgress(std::ostream& stream, size_t (*columns)(), const CommandText& text,
                     bool bPlain = false);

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
    // A plain line, unless it says what the last one said.
    void plainLine(const std::string& line);

    size_t columns() const;

    std::ostream& m_stream;
    size_t (*m_columns)();
    const CommandText& m_text;
    bool m_bPlain;
    size_t m_liveLines = 0;
    std::string m_lastPlainHead;
    std::string m_lastPlainLine;
};
