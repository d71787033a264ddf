// The sabun loader on any bytes: the quick header check of the catalogue,
// the full load from memory and from a file, and every accessor the table
// rebuild uses on what was loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzPlatform.h"
#include "sabun/MakeSabunData.h"

namespace {

constexpr const char* kSabunPath = "/fuzz/host/font.dat";

// Reads every field and every data byte the rebuild would read.
uint32_t walk(const MakeSabunData& sabun) {
    const _UPDATE_HEADER header = sabun.getUpdateHeader();
    uint32_t sum = header.font_length;
    for (int32_t n = 0; n < header.tagNum; ++n) {
        const SabunTagObject* record = sabun.getSabunTagTableNum(n);
        if (record == nullptr) {
            continue;
        }
        char tag[5] = {};
        record->getTagName(tag);
        const _UPDATE_TAG_TABLE table = record->getUpdateTagTable();
        sum += static_cast<uint8_t>(tag[0]) + table.up_datalength + table.up_dataOffset;
        if (!record->isUpdateFlag()) {
            continue;
        }
        for (int32_t i = 0; i < record->getOldCopyArraySize(); ++i) {
            const _oldFontStruct copy = record->getOldTagObject(i).getOldFontStruct();
            sum += copy.src_offset + copy.src_length + copy.dst_offset;
        }
        for (int32_t i = 0; i < record->getNewCopyArraySize(); ++i) {
            const NewTagObject& insert = record->getNewTagObject(i);
            const _newFontStruct head = insert.getNewStructFont();
            const uint8_t* bytes = insert.getData();
            for (uint32_t k = 0; k < head.length; ++k) {
                sum += bytes[k];
            }
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlatform& platform = FuzzPlatform::installed();
    platform.putFile(kSabunPath, data, size);

    char name[40] = {};
    uint32_t version = 0;
    MakeSabunData::checkSabunData(kSabunPath, name, version);

    MakeSabunData fromBytes;
    if (fromBytes.loadSabunBytes(data, size)) {
        walk(fromBytes);
        fromBytes.releaseInsertData();
    }
    MakeSabunData fromFile;
    if (fromFile.loadSabunData(kSabunPath)) {
        volatile uint32_t sink = walk(fromFile);
        (void)sink;
    }
    return 0;
}
