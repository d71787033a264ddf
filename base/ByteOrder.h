// Big-endian reads and writes behind overflow-safe bounds tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace be {

// True when [offset, offset + size) lies inside a buffer of `length` bytes.
constexpr bool fits(size_t length, size_t offset, size_t size) {
    return offset <= length && size <= length - offset;
}

// a + b, or false when it does not fit in size_t.
constexpr bool add(size_t a, size_t b, size_t& sum) {
    if (b > SIZE_MAX - a) {
        return false;
    }
    sum = a + b;
    return true;
}

// a * b, or false when it does not fit in size_t.
constexpr bool mul(size_t a, size_t b, size_t& product) {
    if (a != 0 && b > SIZE_MAX / a) {
        return false;
    }
    product = a * b;
    return true;
}

// Unchecked loads and stores: only for positions a caller has already tested.
inline uint16_t load16(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}
inline uint32_t load32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Checked forms: false, and nothing read or written, when the field does not
// lie inside the buffer.
inline bool read8(const uint8_t* data, size_t length, size_t offset, uint8_t& out) {
    if (!fits(length, offset, 1)) {
        return false;
    }
    out = data[offset];
    return true;
}
inline bool read16(const uint8_t* data, size_t length, size_t offset, uint16_t& out) {
    if (!fits(length, offset, 2)) {
        return false;
    }
    out = load16(data + offset);
    return true;
}
inline bool read32(const uint8_t* data, size_t length, size_t offset, uint32_t& out) {
    if (!fits(length, offset, 4)) {
        return false;
    }
    out = load32(data + offset);
    return true;
}
inline bool write16(uint8_t* data, size_t length, size_t offset, uint16_t v) {
    if (!fits(length, offset, 2)) {
        return false;
    }
    store16(data + offset, v);
    return true;
}
inline bool write32(uint8_t* data, size_t length, size_t offset, uint32_t v) {
    if (!fits(length, offset, 4)) {
        return false;
    }
    store32(data + offset, v);
    return true;
}

}  // namespace be
