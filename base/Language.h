// The languages the programs speak to their users: Japanese, in which every
// message was first written, and English.
#pragma once

#include <cstdint>

enum class Language : uint8_t { English, Japanese };
