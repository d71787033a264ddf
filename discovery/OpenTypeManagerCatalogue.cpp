// The update job in the form the wizard's worker and the command call it:
// the job asks the discovery controller for the sabun file of the installed
// font and runs on the engine object's platform. It is defined here, beside
// the controller, so that the engine takes its entry as an argument and
// holds no lookup of its own.
#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"

int32_t OpenTypeManager::updateOpenTypeDiff(const std::string& path,
                                            UpdateProgressCallback callback, void* userData,
                                            int32_t count, int32_t index) {
    const UpdateSourceEntry* entry = FontCheckCtrl::getFontCheckCtrl()->getUpdateFontPath(path);
    return updateOpenTypeDiff(path, entry, callback, userData, count, index);
}
