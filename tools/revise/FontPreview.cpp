#include "tools/revise/FontPreview.h"

#include <optional>
#include <string>
#include <vector>

#include "base/TextFormat.h"
#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"

namespace {

// The revision of a head table of `length` bytes, as text; none when the
// table is too short to hold it.
std::optional<std::string> revisionOf(const uint8_t* head, size_t length) {
    uint32_t revision = 0;
    if (!SfntView::readFontRevision(head, length, revision)) {
        return std::nullopt;
    }
    return TextFormat::revision(revision);
}

}  // namespace

FontPreview FontPreview::describe(const std::string& path, const FontCheckCtrl& ctrl,
                                  bool bAssemble) {
    FontPreview preview;
    preview.path = path;
    const UpdateSourceEntry* entry = ctrl.getUpdateFontPath(path);
    if (entry != nullptr) {
        preview.fontName = entry->fontname;
        preview.sabunPath = entry->fullpath;
    }

    OpenTypeManager manager;
    int32_t code = manager.loadInstalledFont(path, nullptr, nullptr, 1, 0);
    if (code == kUpdateOK) {
        if (const TagObj* head = manager.getTagObjectName("head")) {
            preview.revision = revisionOf(head->getTopDataAddress(), head->getTableList().length);
        }
    }
    if (!bAssemble) {
        return preview;
    }
    if (code == kUpdateOK && entry == nullptr) {
        code = kUpdateErrorFont;  // the job finds no sabun file for this name
    }
    if (code == kUpdateOK) {
        std::vector<uint8_t> image;
        uint32_t length = 0;
        code = manager.assembleFontImage(path, entry->fullpath, nullptr, nullptr, 1, 0, image,
                                         length);
        const uint8_t* head = nullptr;
        size_t headLength = 0;
        if (code == kUpdateOK && length <= image.size() &&
            SfntView(image.data(), length).findTable("head", head, headLength)) {
            preview.newRevision = revisionOf(head, headLength);
        }
    }
    preview.assembleCode = code;
    return preview;
}
