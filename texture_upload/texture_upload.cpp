/*
 * Turns a 32-bit host surface into the image of an OpenGL texture. The copy functions first give
 * the caller a surface of its own and the source's transparent colour, which can then serve as the
 * key in UploadSettings. UploadSurface locks that copy, writes the alpha bytes into it, then sets
 * the filters and sends the pixels. The OpenGL calls act on the calling thread's current context.
 */
#include "texture_upload.h"

#include <windows.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "host_surface.h"

uint32_t NewTextureName() {
  // Without a current context glGenTextures writes nothing.
  if (!wglGetCurrentContext()) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

// Errors left by earlier calls would be taken for ours.
static void DrainErrors() {
  // The bound ends the loop even if glGetError keeps reporting an error, as it can without a
  // current context.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

static void SetParameters(const UploadSettings& s) {
  // A mipmap filter on a texture with only level 0 would leave it incomplete, so s.mipmaps picks
  // the pair first.
  GLint minFilter = s.mipmaps ? (s.minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                              : (s.minLinear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s.magLinear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s.repeatS ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s.repeatT ? GL_REPEAT : GL_CLAMP);
}

// Byte 3 of every pixel: the alpha plane when there is one, else 0 for the
// colour key and 0xFF for the rest.
static bool FillAlpha(HostSurface& surface, uint8_t* pixels, int32_t w, int32_t h,
                      const UploadSettings& s) {
  if (surface.HasAlpha()) {
    const uint8_t* a = surface.LockAlpha();
    int32_t pitch = surface.GetAlphaPitch();
    if (!a || pitch < w) {
      if (a) surface.UnlockAlpha();
      return false;
    }
    // Pixel rows are packed but alpha rows are pitch bytes apart: with w 3 and pitch 4, x 2 of row
    // 1 reads a[6] and writes pixels[23].
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) pixels[(size_t(y) * w + x) * 4 + 3] = a[size_t(y) * pitch + x];
    surface.UnlockAlpha();
    return true;
  }
  uint32_t key = s.key & 0xFFFFFF;
  size_t count = size_t(w) * h;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    // Bytes lie in the order blue, green, red: 10 20 30 in hex give 0x302010.
    uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    p[3] = s.keyed && rgb == key ? 0 : 0xFF;
  }
  return true;
}

UploadResult UploadSurface(HostSurface& surface, uint32_t texture, const UploadSettings& s) {
  glBindTexture(GL_TEXTURE_2D, texture);
  uint8_t* pixels = surface.LockBuffer();
  if (!pixels) return UploadResult::Refused;
  // The buffer's rows are w * 4 bytes without gaps whatever the pitch says; the pitch
  // only tells whether the image may be read.
  if (surface.GetPitch() <= 0) {
    surface.UnlockBuffer(pixels);
    return UploadResult::NoImage;
  }
  int32_t w = surface.GetWidth();
  int32_t h = surface.GetHeight();
  // The 64-bit product cannot wrap: 32768 x 16384 gives 0x80000000 bytes and is refused.
  if (w <= 0 || h <= 0 || uint64_t(w) * 4 * uint64_t(h) > 0x7FFFFFFFu) {
    surface.UnlockBuffer(pixels);
    return UploadResult::Refused;
  }
  bool ok = FillAlpha(surface, pixels, w, h, s);
  if (ok) {
    DrainErrors();
    SetParameters(s);
    if (s.mipmaps) {
      ok = gluBuild2DMipmaps(GL_TEXTURE_2D, 4, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels) == 0;
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
    }
    // glTexImage2D returns nothing, so its failure shows only here.
    if (glGetError() != GL_NO_ERROR) ok = false;
  }
  surface.UnlockBuffer(pixels);
  return ok ? UploadResult::Uploaded : UploadResult::Refused;
}

void CopyToSurface32(HostSurface& source, HostSurface& copy, uint32_t& key) {
  HostSurface* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, 0, 0);
  copy.Create(source.GetWidth(), source.GetHeight(), prototype);
  source.Blit(&copy);
  key = source.GetTransparentColour();
}

bool CopyBankImage(uint32_t applicationId, uint32_t imageHandle, HostSurface& copy,
                   uint32_t& key) {
  HostSurface bank;
  if (!LockBankImage(applicationId, imageHandle, &bank, 0)) return false;
  // The copy must be finished before the bank image is unlocked.
  CopyToSurface32(bank, copy, key);
  UnlockBankImage(&bank);
  return true;
}
