/*
 * Shows progress on a terminal, either as a block of lines redrawn in place or, in plain mode, as
 * lines that are only appended. Text is fitted to the terminal width, then goes to draw() or
 * plainLine(). draw() leaves the cursor on the block's last line and notes the number of lines,
 * and clear() relies on both. Whoever else writes to the same terminal must call clear() first.
 */
#include "tools/revise/TerminalProgress.h"

#include <algorithm>
#include <cstdio>

#include "tools/revise/TerminalText.h"

namespace {

constexpr size_t kBarCells = 20;
// Erase the line the cursor is on; move up one line.
constexpr const char* kEraseLine = "\r\x1b[K";
constexpr const char* kLineUp = "\x1b[1A";

}  // namespace

TerminalProgress::TerminalProgress(std::ostream& stream, size_t (*columns)(),
                                   const CommandText& text, bool bPlain)
    : m_stream(stream), m_columns(columns), m_text(text), m_bPlain(bPlain) {}

size_t TerminalProgress::columns() const {
    // Asked anew at each report, so a resized terminal is followed. The minimum of 20 keeps the
    // unsigned subtractions in the callers from wrapping around.
    return std::max<size_t>(m_columns != nullptr ? m_columns() : 80, 20);
}

std::string TerminalProgress::bar(int32_t percent, size_t width) {
    const int64_t held = std::clamp<int64_t>(percent, 0, 100);
    // Only the filled part uses the clamped value, which keeps `width - filled` from wrapping; the
    // number is printed as given. 47 percent of 20 cells gives 940 / 100, so 9 filled and 11 dots.
    const size_t filled = static_cast<size_t>(held) * width / 100;
    char number[16];
    std::snprintf(number, sizeof number, "%3d %%", percent);
    return '[' + std::string(filled, '#') + std::string(width - filled, '.') + "] " + number;
}

void TerminalProgress::searching(const std::string& folder) {
    const std::string label = m_text.pick("Searching ", "検索中 ");
    // Measured in columns, not bytes, as the Japanese label takes more bytes than columns.
    const size_t width = TerminalText::columns(label);
    // Plain lines are a log that nothing redraws: they keep the whole name
    // (made safe all the same) and may wrap.
    const size_t room = m_bPlain                 ? SIZE_MAX
                        : columns() - 1 > width ? columns() - 1 - width
                                                : 0;
    const std::string line = label + TerminalText::fitted(folder, room, true);
    if (m_bPlain) {
        plainLine(line);
        return;
    }
    draw({line});
}

void TerminalProgress::updating(size_t index, size_t count, int32_t overallPercent,
                                int32_t stepPercent, const std::string& message1,
                                const std::string& message2) {
    // The index counts from 0, so the first of three fonts shows "[1/3] ". The head is plain
    // ASCII, so its size is also its width.
    const std::string head = '[' + std::to_string(index + 1) + "/" + std::to_string(count) + "] ";
    // The last column stays free: a full line would wrap on some terminals.
    const size_t room = columns() - 1;
    const size_t headRoom = m_bPlain               ? SIZE_MAX
                            : room > head.size() ? room - head.size()
                                                 : 0;
    const std::string first = head + TerminalText::fitted(message1, headRoom, true);
    if (m_bPlain) {
        // The font's line once, then one line per report with both
        // percents and the step's message.
        if (first != m_lastPlainHead) {
            m_lastPlainHead = first;
            plainLine(first);
        }
        char percents[64];
        std::snprintf(percents, sizeof percents, "  %3d %% %3d %%  ", overallPercent, stepPercent);
        plainLine(percents + TerminalText::fitted(message2, SIZE_MAX, false));
        return;
    }
    // Both labels are padded to equal width in each language, so that the bars line up.
    const std::string overall = m_text.pick("  overall ", "  全体     ") + bar(overallPercent, kBarCells);
    const std::string step = m_text.pick("  step    ", "  ステップ ") + bar(stepPercent, kBarCells);
    draw({first, TerminalText::fitted(overall, room, false), TerminalText::fitted(step, room, false),
          "  " + TerminalText::fitted(message2, room - 2, false)});
}

void TerminalProgress::plainLine(const std::string& line) {
    if (line == m_lastPlainLine) {
        return;
    }
    m_lastPlainLine = line;
    m_stream << line << '\n';
    m_stream.flush();
}

void TerminalProgress::clear() {
    if (m_liveLines == 0) {
        return;
    }
    // Works upwards from the last line: a block of four takes one erase, then three moves up with
    // an erase each.
    m_stream << kEraseLine;
    for (size_t i = 1; i < m_liveLines; ++i) {
        m_stream << kLineUp << kEraseLine;
    }
    m_liveLines = 0;
    m_stream.flush();
}

void TerminalProgress::draw(const std::vector<std::string>& lines) {
    clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line breaks go between lines only; one after the last would put the cursor below the
        // block, and clear() would miss its top line.
        if (i > 0) {
            m_stream << '\n';
        }
        m_stream << lines[i];
    }
    m_liveLines = lines.size();
    m_stream.flush();
}
