#include "tools/revise/FontPreview.h"

#include <cerrno>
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

void takeEntry(FontPreview& preview, const FontCheckCtrl& ctrl) {
    if (const UpdateSourceEntry* entry = ctrl.getUpdateFontPath(preview.path)) {
        preview.fontName = entry->fontname;
        preview.sabunPath = entry->fullpath;
    }
}

const FontCheckCtrl::MetCopy* metCopy(const FontCheckCtrl& ctrl, const std::string& path) {
    for (const FontCheckCtrl::MetCopy& copy : ctrl.metCopies()) {
        if (copy.path == path) {
            return &copy;
        }
    }
    return nullptr;
}

void refuse(FontPreview& preview, int32_t code, UpdateStep step, const Cause& cause) {
    preview.state = FontPreview::State::kRefused;
    preview.failure.result = code;
    preview.failure.step = step;
    preview.failure.cause = cause;
    preview.failure.path = preview.path;
}

// The job's failure on the font, as the engine tells it: its step, its
// cause (a damaged table, a sabun file that does not load, a digest
// mismatch, ...) and its object.
void refuseAs(FontPreview& preview, const OpenTypeManager& manager) {
    preview.state = FontPreview::State::kRefused;
    preview.failure = manager.failure();
    preview.failure.path = preview.path;
}

}  // namespace

FontPreview FontPreview::setAside(const FontCheckCtrl::MetCopy& copy, const FontCheckCtrl& ctrl) {
    FontPreview preview;
    preview.path = copy.path;
    takeEntry(preview, ctrl);
    if (copy.revision) {
        preview.revision = TextFormat::revision(*copy.revision);
    }
    preview.state = copy.state;
    preview.failure = copy.failure;
    return preview;
}

FontPreview FontPreview::describe(const std::string& path, const FontCheckCtrl& ctrl,
                                  bool bAssemble) {
    FontPreview preview;
    preview.path = path;
    preview.bFound = true;
    takeEntry(preview, ctrl);
    // The revision the identity check read: a font that does not load (a
    // damaged table) still has the head it was identified by.
    const FontCheckCtrl::MetCopy* met = metCopy(ctrl, path);
    if (met != nullptr && met->revision) {
        preview.revision = TextFormat::revision(*met->revision);
    }

    OpenTypeManager manager;
    int32_t code = manager.loadInstalledFont(path, nullptr, nullptr, 1, 0);
    if (code == kUpdateOK && !preview.revision) {
        if (const TagObj* head = manager.getTagObjectName("head")) {
            preview.revision = revisionOf(head->getTopDataAddress(), head->getTableList().length);
        }
    }
    if (!bAssemble) {
        return preview;
    }
    const UpdateSourceEntry* entry = ctrl.getUpdateFontPath(path);
    if (code != kUpdateOK) {
        refuseAs(preview, manager);
    } else if (entry == nullptr) {
        code = kUpdateErrorFont;  // the job finds no sabun file for this name
        refuse(preview, code, UpdateStep::ReadSabun, Cause{});
    } else if (manager.platform().effectiveUserId() == 0 &&
               OpenTypeManager::refusesInstalledLink(manager.platform(), path)) {
        // As the job would: root does not follow this link.
        code = kUpdateErrorFont;
        refuse(preview, code, UpdateStep::FollowLink, Cause::refused(EACCES, "protected link"));
    } else {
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
        if (code != kUpdateOK) {
            refuseAs(preview, manager);
        }
    }
    preview.assembleCode = code;
    return preview;
}
