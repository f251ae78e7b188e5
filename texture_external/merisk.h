// Merisk: textures made from image files and from the current image of other objects,
// kept in a list with the newest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_records.h"

constexpr uint32_t kMeriskId = FourCC("MRSK");

// Kinds of objects whose image Merisk reads, by the identifier in their RunData, and the
// field read from it.
constexpr uint32_t kAnimatedObjectId = FourCCTextOrder("SPRI");
constexpr uint32_t kSurfaceObjectId = FourCC("SURF");
constexpr uint32_t kOverlayObjectId = FourCC("OVLY");
static_assert(kAnimatedObjectId == 0x49525053 && kSurfaceObjectId == 0x53555246 &&
              kOverlayObjectId == 0x4F564C59);
constexpr size_t kAnimatedImageOffset = 0xDC;       // u32 bank image handle
constexpr size_t kSurfaceObjectSurfaceOffset = 0x2B0;  // HostSurface*
constexpr size_t kOverlaySurfaceOffset = 0x168;        // HostSurface*

struct LoadedTexture {
  uint32_t texture;  // never 0
  char* name;        // heap copy
  int32_t width;
  int32_t height;
  LoadedTexture* prev;  // null for the newest
  LoadedTexture* next;
};

struct MeriskRunData {
  HostObjectHeader header;
  uint32_t textureCount;  // +184
  LoadedTexture* head;    // +188: the newest, or null
};
static_assert(offsetof(MeriskRunData, textureCount) == 184);
static_assert(offsetof(MeriskRunData, head) == 188);
static_assert(sizeof(MeriskRunData) == 192);

LoadedTexture* FindLoadedTexture(MeriskRunData* rd, const char* name);
void UnloadTexture(MeriskRunData* rd, LoadedTexture* node);
void UnloadAllTextures(MeriskRunData* rd);
