/*
 * Turns a load request into a listed texture and reports the outcome as a condition. Both loaders
 * first settle the cases that need no image: a missing name fails, and a name already in the list
 * counts as loaded. They then obtain a 32-bit surface, decoded from a file or copied from another
 * object, and pass it to CreateTextureFromSurface. Each path ends in exactly one call of Finish.
 */
#include "loading.h"

#include <cstring>

#include "host_surface.h"
#include "merisk_aces.h"
#include "object_template.h"
#include "texture_upload.h"

// Called last, so on success the list already holds the texture when the condition is raised.
static void Finish(MeriskRunData* rd, bool loaded) {
  RaiseCondition(&rd->header, loaded ? merisk_ace::kOnLoaded : merisk_ace::kOnFailed);
}

void LoadFromFile(MeriskRunData* rd, const char* fileName, const LoadRequest& r) {
  // The order of the checks matters: a used name succeeds even when the file name is null, and the
  // file is not read again.
  if (!r.name) return Finish(rd, false);
  // A used name keeps its texture.
  if (FindLoadedTexture(rd, r.name)) return Finish(rd, true);
  if (!fileName) return Finish(rd, false);
  HostServices* services = rd->header.runHeader->services;
  if (!services) return Finish(rd, false);
  HostSurface* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, 0, 0);
  HostSurface image;
  image.Create(4, 4, prototype);
  if (!LoadImageFile(services->imageFilterManager, fileName, &image, 0, 1))
    return Finish(rd, false);
  // A file's image has no colour key: every texel is opaque unless it has an alpha plane.
  Finish(rd, CreateTextureFromSurface(rd, image, r.name, r.filter, r.repeat, r.mipmap, 0, false));
}

template <typename T>
static T FieldAt(HostObjectHeader* object, size_t offset) {
  // memcpy reads the field without relying on its alignment or on the type of the object's memory;
  // T must be trivially copyable.
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(object) + offset, sizeof value);
  return value;
}

// The object's current image as a 32-bit copy, and its colour key.
static bool CopyObjectImage(MeriskRunData* rd, HostObjectHeader* object, bool overlays,
                            HostSurface& copy, uint32_t& key) {
  switch (object->identifier) {
    case kAnimatedObjectId:
      return CopyBankImage(rd->header.runHeader->applicationId,
                           FieldAt<uint32_t>(object, kAnimatedImageOffset), copy, key);
    // When accepted, an overlay shares the surface case below. Its identifier differs from
    // kSurfaceObjectId, so the offset becomes 0x168 instead of 0x2B0.
    case kOverlayObjectId:
      if (!overlays) return false;
      [[fallthrough]];
    case kSurfaceObjectId: {
      size_t offset =
          object->identifier == kSurfaceObjectId ? kSurfaceObjectSurfaceOffset : kOverlaySurfaceOffset;
      HostSurface* source = FieldAt<HostSurface*>(object, offset);
      if (!source) return false;
      CopyToSurface32(*source, copy, key);
      return true;
    }
    default:
      return false;
  }
}

void LoadFromObject(MeriskRunData* rd, HostObjectHeader* object, const LoadRequest& r,
                    bool overlays) {
  if (!object || !r.name) return Finish(rd, false);
  if (FindLoadedTexture(rd, r.name)) return Finish(rd, true);
  // The upload writes alpha bytes into the surface it is given, so it gets this copy and not the
  // other object's own image.
  HostSurface copy;
  uint32_t key = 0;
  if (!CopyObjectImage(rd, object, overlays, copy, key)) return Finish(rd, false);
  Finish(rd, CreateTextureFromSurface(rd, copy, r.name, r.filter, r.repeat, r.mipmap, key, true));
}
