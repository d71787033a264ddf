#include "tools/revise/FontPreview.h"

#include <vector>

#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "tools/sabun/SabunInspector.h"
#include "tools/sabun/SfntFont.h"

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
            uint32_t revision = 0;
            if (SfntView::readFontRevision(head->getTopDataAddress(),
                                           head->getTableList().length, revision)) {
                preview.revision = SabunInspector::revisionText(revision);
            }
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
        SfntFont font;
        std::string error;
        if (code == kUpdateOK && length <= image.size() && font.parse(image.data(), length, error) &&
            font.hasHead()) {
            preview.newRevision = SabunInspector::revisionText(font.fontRevision());
        }
    }
    preview.assembleCode = code;
    return preview;
}
