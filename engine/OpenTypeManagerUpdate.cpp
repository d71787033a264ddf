#include "engine/OpenTypeManager.h"

int32_t OpenTypeManager::updateOpenTypeDiff(const std::string&, UpdateProgressCallback, void*,
                                            int32_t, int32_t) {
    return kUpdateErrorFont;
}
