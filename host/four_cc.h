// Four-character identifiers as the 32-bit values that RunInfo and HostObjectHeader hold.
// A text shorter than four characters is padded with zeros.
#pragma once

#include <cstdint>

// The first character in the most significant byte: "TSRO" has 'T' in bits 24-31, as the
// OpenGL objects and the image-bank surfaces write theirs.
constexpr uint32_t FourCC(const char* text) {
  uint32_t value = 0;
  for (int i = 0, end = 0; i < 4; ++i) {
    if (!end && !text[i]) end = 1;
    value = value << 8 | (end ? 0u : uint32_t(uint8_t(text[i])));
  }
  return value;
}

// Text order, the first character in the lowest byte: the value's bytes in memory read as
// the text. Quorvel's identifier and the host's animated objects are written this way.
constexpr uint32_t FourCCTextOrder(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && text[i]; ++i) value |= uint32_t(uint8_t(text[i])) << (8 * i);
  return value;
}

static_assert(FourCC("TSRO") == 0x5453524F);
static_assert(FourCCTextOrder("SPRI") == 0x49525053);
static_assert(FourCCTextOrder("QV") == 0x5651);
