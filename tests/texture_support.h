// What the texture tests share: small test images, the two objects' records, image files
// written from an image, texels and parameters read back from OpenGL, and the stand-in's
// lock counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolvane_aces.h"
#include "merisk_aces.h"
#include "checked_call.h"
#include "standin_gtest.h"
#include "texture_bank/kolvane.h"
#include "texture_external/merisk.h"

// An image as the host holds it: B, G, R, A bytes, rows without gaps, first row first.
struct TestImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
  std::vector<uint8_t> alpha;  // empty: no alpha plane
  uint32_t transparent = 0;    // 0x00RRGGBB
};

constexpr uint32_t kPureRed = 0xFF0000;

// 3 x 2, every pixel different: pure red at (1,0), pure blue and a red that is off by
// one in blue on the second row, a stray fourth byte in every pixel; red is the key.
TestImage AsymmetricImage(bool withAlphaPlane);
// A plain w x h image of one colour, no alpha plane.
TestImage PlainImage(int32_t width, int32_t height, uint32_t rgb);

// Puts the image into the stand-in's bank of the runtime's application.
void PutBankImage(StandinRuntime& host, uint16_t handle, const TestImage& image);

// The image encoded as a file: PNG (with its alpha plane, if any) or 24-bit BMP.
std::string EncodePng(const TestImage& image);
std::string EncodeBmp(const TestImage& image);

// Texels of a texture as B, G, R, A bytes, first row first; binds it.
std::vector<uint8_t> TextureTexels(uint32_t texture, int level = 0);
// What the upload must give for an image: alpha from its plane, else 0 for the key (when
// it applies) and 0xFF for the rest.
std::vector<uint8_t> ExpectedTexels(const TestImage& image, bool keyApplies);
int32_t TextureParameter(uint32_t texture, uint32_t name);
int32_t LevelWidth(uint32_t texture, int level);
int32_t LevelHeight(uint32_t texture, int level);
// Levels down to 1 x 1 are all present.
bool HasFullMipmapChain(uint32_t texture);

// A Kolvane record of version 2.
TextureEntry BankEntry(uint16_t imageHandle, const std::string& name, uint8_t minFilter = 0,
                       uint8_t magFilter = 0, uint8_t mipmap = 0, uint8_t wrapS = 0,
                       uint8_t wrapT = 0);
std::vector<uint8_t> KolvaneRecord(const std::vector<TextureEntry>& entries);
StandinInstance* CreateKolvane(StandinRuntime& host, StandinModule& kolvane,
                               const std::vector<uint8_t>& record);
StandinInstance* CreateMerisk(StandinRuntime& host, StandinModule& merisk);

// The stand-in hxcore's balance of images and locks.
struct LockCounts {
  int32_t liveImages, bankLocks, lockedBuffers;
  bool operator==(const LockCounts& o) const {
    return liveImages == o.liveImages && bankLocks == o.bankLocks && lockedBuffers == o.lockedBuffers;
  }
};
std::ostream& operator<<(std::ostream& os, const LockCounts& c);
LockCounts ReadLockCounts();

// Parameters of Merisk's load actions.
std::vector<HostParam> MeriskLoad(HostParam source, const std::string& name, int32_t filter = 0,
                                  int32_t repeat = 0, int32_t mipmap = 0);

// A foreign object of the given kind whose image field holds value (a bank handle or a
// HostSurface address).
HostObjectHeader* ForeignObject(StandinRuntime& host, uint32_t identifier, uint32_t value);

// Word of a text for param1/param2.
inline int32_t TextParam(const char* text) { return int32_t(intptr_t(text)); }
