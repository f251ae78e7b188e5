/*
 * Holds the shared switches and does the pixel work behind the surfaces: sizing, colour matching
 * and clipped copying, with rows addressed by pitch.
 */
#include "image.h"

#include <algorithm>

StandinSwitches& Switches() {
  static StandinSwitches s;
  return s;
}

void SurfaceImage::Resize(int32_t w, int32_t h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  pitch = width * 4;
  pixels.assign(size_t(pitch) * height, 0);
  if (hasAlpha) {
    // A 5 pixel wide image gets alpha rows of 8 bytes, all opaque.
    alphaPitch = width + 3;
    alpha.assign(size_t(alphaPitch) * height, 0xFF);
  }
}

void SurfaceImage::AddAlphaPlane() {
  hasAlpha = true;
  alphaPitch = width + 3;
  alpha.assign(size_t(alphaPitch) * height, 0xFF);
}

bool SurfaceImage::IsTransparent(const uint8_t* bgr) const {
  // Pixels are stored B, G, R: 0x00FF8000 matches the bytes 00, 80, FF.
  return bgr[0] == (transparent & 0xFF) && bgr[1] == ((transparent >> 8) & 0xFF) &&
         bgr[2] == ((transparent >> 16) & 0xFF);
}

void SurfaceImage::DrawInto(SurfaceImage& dst, int32_t x, int32_t y, bool blend) const {
  // The new plane starts opaque, so pixels outside the copied area stay opaque.
  if (hasAlpha && !dst.hasAlpha && !blend) dst.AddAlphaPlane();
  for (int32_t row = 0; row < height; ++row) {
    int32_t dy = y + row;
    if (dy < 0 || dy >= dst.height) continue;
    for (int32_t col = 0; col < width; ++col) {
      int32_t dx = x + col;
      if (dx < 0 || dx >= dst.width) continue;
      const uint8_t* s = &pixels[size_t(row) * pitch + size_t(col) * 4];
      uint8_t* d = dst.Pixel(dx, dy);
      uint8_t a = hasAlpha ? alpha[size_t(row) * alphaPitch + col] : 0xFF;
      if (blend && !hasAlpha && IsTransparent(s)) continue;
      if (blend) {
        // With s 200, d 100 and a 128 this gives 38300 / 255 = 150.
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a)) / 255);
      } else {
        for (int c = 0; c < 4; ++c) d[c] = s[c];
        if (dst.hasAlpha) dst.Alpha(dx, dy) = a;
      }
    }
  }
}
