// The application's image bank: images that tests put in, keyed by (application, handle).

#include <map>
#include <memory>
#include <utility>

#include "hooks.h"
#include "host_surface.h"
#include "image.h"

void AdoptImage(HostSurface* s, SurfaceImage* image, bool owned);
void ReleaseImage(HostSurface* s);
bool ShowsBankImage(HostSurface* s);

// Built on first use, so it is ready whatever the order in which other statics are set up.
static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<SurfaceImage>>& Bank() {
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<SurfaceImage>> bank;
  return bank;
}

extern "C" int32_t __stdcall LockBankImage(uint32_t applicationId, uint32_t imageHandle,
                                           HostSurface* surface, int32_t) {
  if (!surface) return 0;
  auto it = Bank().find({applicationId, imageHandle});
  if (it == Bank().end()) return 0;
  // The bank's unique_ptr keeps the image; false says that the surface does not own it.
  AdoptImage(surface, it->second.get(), false);
  Counts().bankLocks += 1;
  return 1;
}

extern "C" int32_t __stdcall UnlockBankImage(HostSurface* surface) {
  if (!surface) return 1;
  // Must come before ReleaseImage, while the surface still has its image. Surfaces that show no
  // bank image leave the count alone.
  if (ShowsBankImage(surface)) Counts().bankLocks -= 1;
  ReleaseImage(surface);
  return 1;
}

extern "C" void HxStandinBankPut(uint32_t applicationId, uint32_t imageHandle, int32_t width,
                                 int32_t height, const uint8_t* bgra, const uint8_t* alpha,
                                 uint32_t transparent) {
  auto image = std::make_unique<SurfaceImage>();
  image->Resize(width, height);
  // Source rows are packed without padding, 4 bytes a pixel: with width 4, pixel (1, 2) starts at
  // (2 * 4 + 1) * 4 = 36.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) image->Pixel(x, y)[c] = bgra[(size_t(y) * width + x) * 4 + c];
  if (alpha) {
    image->AddAlphaPlane();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image->Alpha(x, y) = alpha[size_t(y) * width + x];
  }
  // Keeps the low 24 bits: 0xFF102030 becomes 0x102030.
  image->transparent = transparent & 0xFFFFFF;
  // A second put under the same key destroys the earlier image.
  Bank()[{applicationId, imageHandle}] = std::move(image);
}

extern "C" void HxStandinBankClear() { Bank().clear(); }
