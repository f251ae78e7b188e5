// The stand-in hxcore's image behind a HostSurface: 32-bit top-down B, G, R, A pixels and
// an optional alpha plane whose rows are wider than the image, so a caller that ignores
// the alpha pitch reads the wrong bytes.
#pragma once

#include <cstdint>
#include <vector>

// Counts the images alive, so tests see a surface that is never destroyed.
struct LiveImageCount {
  LiveImageCount();
  LiveImageCount(const LiveImageCount&);
  LiveImageCount& operator=(const LiveImageCount&) { return *this; }
  ~LiveImageCount();
};

struct SurfaceImage {
  LiveImageCount live;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;        // bytes between pixel rows: width * 4
  std::vector<uint8_t> pixels;
  bool hasAlpha = false;
  int32_t alphaPitch = 0;   // bytes between alpha rows
  std::vector<uint8_t> alpha;
  uint32_t transparent = 0;  // 0x00RRGGBB

  void Resize(int32_t w, int32_t h);
  void AddAlphaPlane();
  uint8_t* Pixel(int32_t x, int32_t y) { return &pixels[size_t(y) * pitch + size_t(x) * 4]; }
  uint8_t& Alpha(int32_t x, int32_t y) { return alpha[size_t(y) * alphaPitch + size_t(x)]; }
  // A pixel of the transparent colour.
  bool IsTransparent(const uint8_t* bgr) const;
  // Copies pixels (and alpha) of this image into dst at (x, y), clipped. Blending mixes by
  // the alpha plane, or without one leaves the transparent colour's pixels out.
  void DrawInto(SurfaceImage& dst, int32_t x, int32_t y, bool blend) const;
};

// Test switches of the stand-in (see hooks.h).
struct StandinSwitches {
  bool pitchSet = false;       // GetPitch answers pitch
  int32_t pitch = 0;
  bool lockFails = false;      // LockBuffer answers null
  bool resourceFails = false;  // LoadImageResource answers 0
};
StandinSwitches& Switches();

// Balance of the locks the modules take (see HxStandinGetCounts).
struct StandinCounts {
  int32_t liveImages = 0;
  int32_t bankLocks = 0;
  int32_t lockedBuffers = 0;
};
StandinCounts& Counts();

// The image a surface shows: its own or an attached bank image; null when empty.
struct SurfaceState {
  SurfaceImage* image;
  uint32_t owned;     // 1 when image belongs to the surface
  uint32_t locked;
  uint32_t magic;
};
static_assert(sizeof(SurfaceState) == 16, "the state lives in the caller's 16 bytes");
constexpr uint32_t kSurfaceMagic = 0x53555246;
