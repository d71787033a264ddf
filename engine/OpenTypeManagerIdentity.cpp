#include "engine/OpenTypeManager.h"

bool OpenTypeManager::checkOpenTypeVersion(const std::string&, const UpdateSourceEntry&) const {
    return false;
}

bool OpenTypeManager::checkHeadTbleVersion(const uint8_t*, const uint8_t*, size_t,
                                           const UpdateSourceEntry&) const {
    return false;
}

bool OpenTypeManager::checknameTblFontName(const uint8_t*, const uint8_t*, size_t,
                                           const UpdateSourceEntry&) const {
    return false;
}
