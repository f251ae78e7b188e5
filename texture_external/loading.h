// Merisk's loads: from an image file or from another object's image.
#pragma once

#include <cstdint>

#include "merisk.h"

class HostSurface;

// Makes the texture and links it at the head of the list; false, with nothing kept, when
// it cannot be made.
bool CreateTextureFromSurface(MeriskRunData* rd, HostSurface& surface, const char* name,
                              int32_t filter, int32_t repeat, int32_t mipmap, uint32_t key,
                              bool keyed);

struct LoadRequest {
  const char* name;
  int32_t filter;
  int32_t repeat;
  int32_t mipmap;
};

// Each raises "On texture loaded" or "On loading failed" at its end.
void LoadFromFile(MeriskRunData* rd, const char* fileName, const LoadRequest& request);
// overlays: whether an overlay object is accepted.
void LoadFromObject(MeriskRunData* rd, HostObjectHeader* object, const LoadRequest& request,
                    bool overlays);
