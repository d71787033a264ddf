// Records of a sabun file, decoded to host order. Tag and text fields are
// raw bytes as in the file.
#pragma once

#include <cstddef>
#include <cstdint>

struct _UPDATE_HEADER {
    char font_header[4] = {0, 0, 0, 0};
    char font_name[32] = {};
    uint32_t font_version = 0;
    uint32_t font_length = 0;
    uint8_t tagNum = 0;
    uint8_t createtime[8] = {};
};

struct _UPDATE_TAG_TABLE {
    char name[4] = {0, 0, 0, 0};
    uint8_t tablePos = 0;
    uint8_t dataPos = 0;
    uint32_t sabunOffset = 0;
    uint32_t up_datalength = 0;
    uint32_t up_dataOffset = 0;
};

struct _oldFontStruct {
    uint32_t src_offset = 0;
    uint32_t src_length = 0;
    uint32_t dst_offset = 0;
};

struct _newFontStruct {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Sizes in the file. Records follow one another with no gap.
inline constexpr size_t kSabunHeaderSize = 53;
inline constexpr size_t kSabunTagRecordSize = 18;
inline constexpr size_t kSabunCopySize = 12;
inline constexpr size_t kSabunInsertHeadSize = 8;
inline constexpr size_t kSabunCountSize = 4;  // the copy count and the insert count of a block
inline constexpr size_t kSabunQuickCheckSize = 40;
inline constexpr char kSabunMagic[4] = {'S', 'B', 'D', 'F'};

// Field offsets in the header and in a tag record.
namespace sabunfile {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kFontName = 4;
inline constexpr size_t kFontVersion = 36;
inline constexpr size_t kFontLength = 40;
inline constexpr size_t kTagNum = 44;
inline constexpr size_t kCreateTime = 45;

inline constexpr size_t kRecName = 0;
inline constexpr size_t kRecTablePos = 4;
inline constexpr size_t kRecDataPos = 5;
inline constexpr size_t kRecSabunOffset = 6;
inline constexpr size_t kRecLength = 10;
inline constexpr size_t kRecOffset = 14;

// A copy record (_oldFontStruct) and the head of an insert (_newFontStruct,
// its bytes following it).
inline constexpr size_t kCopySrcOffset = 0;
inline constexpr size_t kCopySrcLength = 4;
inline constexpr size_t kCopyDstOffset = 8;
inline constexpr size_t kInsertOffset = 0;
inline constexpr size_t kInsertLength = 4;

static_assert(kCreateTime + 8 == kSabunHeaderSize);
static_assert(kRecOffset + 4 == kSabunTagRecordSize);
static_assert(kCopyDstOffset + 4 == kSabunCopySize);
static_assert(kInsertLength + 4 == kSabunInsertHeadSize);
}  // namespace sabunfile
