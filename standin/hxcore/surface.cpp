// HostSurface methods of the stand-in hxcore.

#include "host_surface.h"

#include <cstring>

#include "image.h"

static SurfaceState& State(HostSurface* s) { return *reinterpret_cast<SurfaceState*>(s->storage); }
// Null before the constructor has set the magic and after the destructor has cleared it, so the
// methods below treat such a surface as empty.
static SurfaceImage* Img(HostSurface* s) {
  SurfaceState& st = State(s);
  return st.magic == kSurfaceMagic ? st.image : nullptr;
}

// Deletes an owned image and merely detaches a bank image. A pixel lock still held is forgotten
// without lowering lockedBuffers, so the count goes on showing it.
void ReleaseImage(HostSurface* s) {
  SurfaceState& st = State(s);
  if (st.magic == kSurfaceMagic && st.owned) delete st.image;
  st.image = nullptr;
  st.owned = 0;
  st.locked = 0;
}

bool ShowsBankImage(HostSurface* s) {
  SurfaceState& st = State(s);
  return st.magic == kSurfaceMagic && st.image && !st.owned;
}

// The old image is released first, so image must not be the one this surface already owns.
void AdoptImage(HostSurface* s, SurfaceImage* image, bool owned) {
  ReleaseImage(s);
  SurfaceState& st = State(s);
  st.image = image;
  st.owned = owned ? 1 : 0;
}

HostSurface::HostSurface() {
  SurfaceState& st = State(this);
  st.image = nullptr;
  st.owned = 0;
  st.locked = 0;
  st.magic = kSurfaceMagic;
}

HostSurface::~HostSurface() {
  ReleaseImage(this);
  State(this).magic = 0;
}

// Takes at most 1 << 24 pixels: 65536 x 256 passes, 65536 x 257 is refused. The product is formed
// in 64 bits, as it could overflow 32. A refused call leaves the former image in place.
int32_t HostSurface::Create(int32_t width, int32_t height, HostSurface*) {
  // Wider than OpenGL takes is allowed, so tests can make the driver refuse an upload.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536 ||
      int64_t(width) * height > (int64_t(1) << 24))
    return 0;
  auto* image = new SurfaceImage();
  image->Resize(width, height);
  AdoptImage(this, image, true);
  return 1;
}

int32_t HostSurface::Blit(HostSurface* destination) {
  SurfaceImage* src = Img(this);
  SurfaceImage* dst = destination ? Img(destination) : nullptr;
  if (!src || !dst) return 0;
  src->DrawInto(*dst, 0, 0, false);
  // Only this plain copy hands on the transparent colour; BlitAt leaves the destination's own.
  dst->transparent = src->transparent;
  return 1;
}

int32_t HostSurface::BlitAt(HostSurface* destination, int32_t x, int32_t y, int32_t mode, int32_t,
                            int32_t, int32_t) {
  SurfaceImage* src = Img(this);
  SurfaceImage* dst = destination ? Img(destination) : nullptr;
  if (!src || !dst) return 0;
  src->DrawInto(*dst, x, y, mode != 0);
  return 1;
}

int32_t HostSurface::CopyFrom(HostSurface* source, int32_t, int32_t) {
  SurfaceImage* src = source ? Img(source) : nullptr;
  if (!src) return 0;
  // The copy is complete before AdoptImage releases the old image, so a surface can be copied from
  // itself.
  AdoptImage(this, new SurfaceImage(*src), true);
  return 1;
}

void HostSurface::Discard() { ReleaseImage(this); }

int32_t HostSurface::GetWidth() { return Img(this) ? Img(this)->width : 0; }
int32_t HostSurface::GetHeight() { return Img(this) ? Img(this)->height : 0; }
int32_t HostSurface::HasAlpha() { return Img(this) && Img(this)->hasAlpha ? 1 : 0; }
uint32_t HostSurface::GetTransparentColour() { return Img(this) ? Img(this)->transparent : 0; }

void HostSurface::SetTransparentColour(uint32_t colour) {
  if (Img(this)) Img(this)->transparent = colour & 0xFFFFFF;
}

uint8_t* HostSurface::LockBuffer() {
  SurfaceImage* img = Img(this);
  if (!img || Switches().lockFails || img->pixels.empty()) return nullptr;
  // A second lock without an unlock between is not counted again, so one UnlockBuffer balances
  // both.
  if (!State(this).locked) Counts().lockedBuffers += 1;
  State(this).locked = 1;
  return img->pixels.data();
}

void HostSurface::UnlockBuffer(uint8_t*) {
  if (State(this).locked) Counts().lockedBuffers -= 1;
  State(this).locked = 0;
}

int32_t HostSurface::GetPitch() {
  // Answered before the image is looked at, so even an empty surface reports the set pitch.
  if (Switches().pitchSet) return Switches().pitch;
  return Img(this) ? Img(this)->pitch : 0;
}

uint8_t* HostSurface::LockAlpha() {
  SurfaceImage* img = Img(this);
  return img && img->hasAlpha ? img->alpha.data() : nullptr;
}

int32_t HostSurface::GetAlphaPitch() { return Img(this) ? Img(this)->alphaPitch : 0; }
void HostSurface::UnlockAlpha() {}
