#include "discovery/UpdateRun.h"

#include <memory>
#include <utility>

#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"

UpdateRun::UpdateRun(std::vector<std::string> fonts, double pauseAfterFont)
    : m_fonts(std::move(fonts)), m_pauseAfterFont(pauseAfterFont) {}

int32_t UpdateRun::run(UpdateProgressCallback callback, void* userData) {
    // The percent arithmetic is in 32 bits: a longer list is cut there.
    const int32_t count = m_fonts.size() > static_cast<size_t>(INT32_MAX)
                              ? INT32_MAX
                              : static_cast<int32_t>(m_fonts.size());
    m_revised = 0;
    m_failedPath.clear();
    m_failureCause = UpdateFailureCause{};
    for (int32_t index = 0; index < count; ++index) {
        const std::string& path = m_fonts[static_cast<size_t>(index)];
        int32_t code = kUpdateOK;
        {
            // One engine object per font, released before the next one.
            auto manager = std::make_unique<OpenTypeManager>();
            code = manager->updateOpenTypeDiff(path, callback, userData, count, index);
            if (code != kUpdateOK) {
                m_failureCause = manager->failureCause();
            }
        }
        if (code != kUpdateOK) {
            m_failedPath = path;
            return code;
        }
        ++m_revised;
        if (m_pauseAfterFont > 0.0) {
            Platform::instance().sleepSeconds(m_pauseAfterFont);
        }
    }
    return kUpdateOK;
}
