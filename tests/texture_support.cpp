/*
 * Builds test images, turns them into PNG, BMP or bank images, and reads textures back from OpenGL
 * to compare them with what the image should give. A TestImage keeps its pixels as B, G, R and a
 * fourth byte, first row first, with an optional separate alpha plane, and the encoders and
 * ExpectedTexels both start from that form. The rest creates extension instances from edit
 * records, packs action parameters and makes foreign objects. The texture readers need a current
 * OpenGL context and leave the texture they read bound.
 */
#include "texture_support.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstring>
#include <ostream>

#include "hooks.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// All six pixels differ, so a flip, a mirrored row or swapped channels changes the result.
// 0xFF0001 stands beside pure red to catch a key comparison that is not exact.
TestImage AsymmetricImage(bool withAlphaPlane) {
  TestImage im;
  im.width = 3;
  im.height = 2;
  // R, G, B per pixel, first row first.
  const uint8_t rgb[6][3] = {{0x10, 0x20, 0x30}, {0xFF, 0x00, 0x00}, {0x40, 0x50, 0x60},
                             {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x01}, {0x70, 0x80, 0x90}};
  // The fourth byte is filled with values that are neither 0 nor 0xFF, so a loader that took it
  // for alpha would be noticed. The first pixel is stored as 30 20 10 5A.
  for (int i = 0; i < 6; ++i) {
    im.bgra.insert(im.bgra.end(), {rgb[i][2], rgb[i][1], rgb[i][0], uint8_t(0x5A + i)});
  }
  if (withAlphaPlane) im.alpha = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  im.transparent = kPureRed;
  return im;
}

// The colour is given as 0xRRGGBB and stored lowest byte first: 0x204060 becomes 60 40 20 00.
TestImage PlainImage(int32_t width, int32_t height, uint32_t rgb) {
  TestImage im;
  im.width = width;
  im.height = height;
  for (int32_t i = 0; i < width * height; ++i)
    im.bgra.insert(im.bgra.end(),
                   {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), uint8_t(0)});
  return im;
}

void PutBankImage(StandinRuntime& host, uint16_t handle, const TestImage& image) {
  HxStandinBankPut(host.runHeader()->applicationId, handle, image.width, image.height,
                   image.bgra.data(), image.alpha.empty() ? nullptr : image.alpha.data(),
                   image.transparent);
}

// The image writer may deliver its output in several pieces, so each call appends to the string
// passed as context.
static void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// Turns B, G, R into the R, G, B order that the image writers expect. With alpha set, the plane
// must hold one byte for each pixel.
static std::vector<uint8_t> Interleaved(const TestImage& image, bool alpha) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < image.width * image.height; ++i) {
    const uint8_t* p = &image.bgra[size_t(i) * 4];
    out.insert(out.end(), {p[2], p[1], p[0]});
    if (alpha) out.push_back(image.alpha[size_t(i)]);
  }
  return out;
}

std::string EncodePng(const TestImage& image) {
  bool alpha = !image.alpha.empty();
  std::vector<uint8_t> pixels = Interleaved(image, alpha);
  int channels = alpha ? 4 : 3;
  std::string out;
  stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, channels, pixels.data(),
                         image.width * channels);
  return out;
}

// Writes three channels only, so an alpha plane in the image is left out.
std::string EncodeBmp(const TestImage& image) {
  std::vector<uint8_t> pixels = Interleaved(image, false);
  std::string out;
  stbi_write_bmp_to_func(AppendBytes, &out, image.width, image.height, 3, pixels.data());
  return out;
}

std::vector<uint8_t> TextureTexels(uint32_t texture, int level) {
  glBindTexture(GL_TEXTURE_2D, texture);
  int32_t w = LevelWidth(texture, level), h = LevelHeight(texture, level);
  std::vector<uint8_t> texels(size_t(w) * h * 4);
  // A level that does not exist has size 0 and gives an empty result without a read.
  if (texels.empty()) return texels;
  // Rows must follow each other without padding to fit the buffer. With an alignment of 8, a row
  // of 3 pixels would take 16 bytes instead of 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

// An alpha plane takes precedence over the key. Without one, alpha is 0 for an exact match with
// the transparent colour when the key applies, and 0xFF otherwise. The fourth byte of the source
// never reaches the result.
std::vector<uint8_t> ExpectedTexels(const TestImage& image, bool keyApplies) {
  std::vector<uint8_t> out = image.bgra;
  for (int32_t i = 0; i < image.width * image.height; ++i) {
    uint8_t* p = &out[size_t(i) * 4];
    uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    if (!image.alpha.empty())
      p[3] = image.alpha[size_t(i)];
    else
      p[3] = keyApplies && rgb == (image.transparent & 0xFFFFFF) ? 0 : 0xFF;
  }
  return out;
}

int32_t TextureParameter(uint32_t texture, uint32_t name) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint value = -1;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

static int32_t LevelParameter(uint32_t texture, int level, GLenum name) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // The value starts at 0, so a failed query reads as a missing level.
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
  return value;
}
int32_t LevelWidth(uint32_t texture, int level) {
  return LevelParameter(texture, level, GL_TEXTURE_WIDTH);
}
int32_t LevelHeight(uint32_t texture, int level) {
  return LevelParameter(texture, level, GL_TEXTURE_HEIGHT);
}

// Walks down until a level is 1 x 1, so 5 x 3 passes by way of 2 x 1 and 1 x 1. A missing level
// before that ends the walk with false. Only the presence of the levels is checked, not that each
// is half the one above.
bool HasFullMipmapChain(uint32_t texture) {
  for (int level = 0; level < 16; ++level) {
    int32_t w = LevelWidth(texture, level), h = LevelHeight(texture, level);
    if (w <= 0 || h <= 0) return false;
    if (w == 1 && h == 1) return true;
  }
  return false;
}

TextureEntry BankEntry(uint16_t imageHandle, const std::string& name, uint8_t minFilter,
                       uint8_t magFilter, uint8_t mipmap, uint8_t wrapS, uint8_t wrapT) {
  TextureEntry e;
  // Clears unused name bytes and any padding too, since KolvaneRecord copies the entry byte for
  // byte. A name that fills the field has no terminating zero, and a longer one is cut.
  std::memset(&e, 0, sizeof e);
  e.imageHandle = imageHandle;
  std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
  e.minFilter = minFilter;
  e.magFilter = magFilter;
  e.mipmap = mipmap;
  e.wrapS = wrapS;
  e.wrapT = wrapT;
  return e;
}

std::vector<uint8_t> KolvaneRecord(const std::vector<TextureEntry>& entries) {
  KolvaneEditHead head{};
  // The size covers the head and all the entries, which follow it directly. With no entries it is
  // the size of the head alone.
  head.header.editSize = uint32_t(sizeof head + entries.size() * sizeof(TextureEntry));
  head.header.editVersion = 2;
  head.textureCount = uint32_t(entries.size());
  std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(&head),
                           reinterpret_cast<const uint8_t*>(&head + 1));
  for (const TextureEntry& e : entries)
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&e),
               reinterpret_cast<const uint8_t*>(&e + 1));
  return out;
}

StandinInstance* CreateKolvane(StandinRuntime& host, StandinModule& kolvane,
                               const std::vector<uint8_t>& record) {
  return host.CreateInstance(kolvane, static_cast<const void*>(record.data()), record.size());
}

StandinInstance* CreateMerisk(StandinRuntime& host, StandinModule& merisk) {
  return host.CreateInstance(merisk, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});
}

std::ostream& operator<<(std::ostream& os, const LockCounts& c) {
  return os << "{images " << c.liveImages << ", bank locks " << c.bankLocks << ", locked buffers "
            << c.lockedBuffers << "}";
}

LockCounts ReadLockCounts() {
  LockCounts c{};
  HxStandinGetCounts(&c.liveImages, &c.bankLocks, &c.lockedBuffers);
  return c;
}

// The order here is the order in which the load actions read their five parameters, the same for a
// file, an object or a fixed value.
std::vector<HostParam> MeriskLoad(HostParam source, const std::string& name, int32_t filter,
                                  int32_t repeat, int32_t mipmap) {
  return {source, HostParam::Text(name), HostParam::Int(filter), HostParam::Int(repeat),
          HostParam::Int(mipmap)};
}

// The place of the image field depends on the identifier. Identifiers other than the animated and
// overlay ones use the surface object's offset, so an unknown object still carries its value
// there.
HostObjectHeader* ForeignObject(StandinRuntime& host, uint32_t identifier, uint32_t value) {
  size_t offset = identifier == kAnimatedObjectId  ? kAnimatedImageOffset
                  : identifier == kOverlayObjectId ? kOverlaySurfaceOffset
                                                   : kSurfaceObjectSurfaceOffset;
  HostObjectHeader* rd = host.MakeForeignObject(identifier, 0x300);
  std::memcpy(reinterpret_cast<uint8_t*>(rd) + offset, &value, 4);
  return rd;
}
