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

TerminalProgress::TerminalProgress(std::ostream& stream, size_t (*columns)())
    : m_stream(stream), m_columns(columns) {}

size_t TerminalProgress::columns() const {
    return std::max<size_t>(m_columns != nullptr ? m_columns() : 80, 20);
}

std::string TerminalProgress::bar(int32_t percent, size_t width) {
    const int64_t held = std::clamp<int64_t>(percent, 0, 100);
    const size_t filled = static_cast<size_t>(held) * width / 100;
    char number[16];
    std::snprintf(number, sizeof number, "%3d %%", percent);
    return '[' + std::string(filled, '#') + std::string(width - filled, '.') + "] " + number;
}

void TerminalProgress::searching(const std::string& folder) {
    const std::string label = "Searching ";
    draw({label + TerminalText::fitted(folder, columns() - 1 - label.size(), true)});
}

void TerminalProgress::updating(size_t index, size_t count, int32_t overallPercent,
                                int32_t stepPercent, const std::string& message1,
                                const std::string& message2) {
    const std::string head = '[' + std::to_string(index + 1) + "/" + std::to_string(count) + "] ";
    const std::string overall = "  overall " + bar(overallPercent, kBarCells);
    const std::string step = "  step    " + bar(stepPercent, kBarCells);
    // The last column stays free: a full line would wrap on some terminals.
    const size_t room = columns() - 1;
    const size_t headRoom = room > head.size() ? room - head.size() : 0;
    draw({head + TerminalText::fitted(message1, headRoom, true),
          TerminalText::fitted(overall, room, false), TerminalText::fitted(step, room, false),
          "  " + TerminalText::fitted(message2, room - 2, false)});
}

void TerminalProgress::clear() {
    if (m_liveLines == 0) {
        return;
    }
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
        if (i > 0) {
            m_stream << '\n';
        }
        m_stream << lines[i];
    }
    m_liveLines = lines.size();
    m_stream.flush();
}
