// Image files and memory files, decoded with stb_image.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host_surface.h"
#include "image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
// stb_image refuses an image wider or taller than this.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

void AdoptImage(HostSurface* s, SurfaceImage* image, bool owned);

// 268435456 bytes, which fits both the int that stb_image takes and the DWORD that ReadFile takes,
// so the casts below lose nothing.
static constexpr size_t kMaxFileBytes = 256u << 20;

// Decodes an encoded image into a new surface image; null when it is not one.
static SurfaceImage* Decode(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0 || size > kMaxFileBytes) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The last argument asks for R, G, B, A output whatever the file holds, while channels still
  // reports the file's own count: 2 is grey with alpha, 4 is colour with alpha.
  stbi_uc* rgba = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
  if (!rgba) return nullptr;
  auto* image = new SurfaceImage();
  image->Resize(w, h);
  bool alpha = channels == 2 || channels == 4;
  // Must follow Resize, because the plane is sized from the image's width and height.
  if (alpha) image->AddAlphaPlane();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const stbi_uc* s = rgba + (size_t(y) * w + x) * 4;
      uint8_t* d = image->Pixel(x, y);
      // Red and blue change places: R 10, G 20, B 30 is stored as 30, 20, 10, 0. Alpha goes to its
      // own plane, not into the fourth byte.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 0;
      if (alpha) image->Alpha(x, y) = s[3];
    }
  }
  stbi_image_free(rgba);
  return image;
}

static bool ReadWholeFile(const char* name, std::vector<uint8_t>& out) {
  HANDLE f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // An empty file fails here, and the size limit is checked before any memory is taken for the
  // content.
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= kMaxFileBytes;
  if (ok) {
    out.resize(size_t(size.QuadPart));
    DWORD read = 0;
    ok = ReadFile(f, out.data(), DWORD(out.size()), &read, nullptr) && read == out.size();
  }
  CloseHandle(f);
  return ok;
}

extern "C" int32_t __stdcall LoadImageFile(void*, const char* fileName, HostSurface* surface,
                                           int32_t, int32_t) {
  if (!fileName || !surface) return 0;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(fileName, bytes)) return 0;
  SurfaceImage* image = Decode(bytes.data(), bytes.size());
  if (!image) return 0;
  // Reached only after reading and decoding succeeded, so a failed load leaves the surface's old
  // image in place.
  AdoptImage(surface, image, true);
  return 1;
}

namespace {
// header must stay the first member: callers hold a pointer to it, and the methods cast that
// pointer back to the whole MemoryFile.
struct MemoryFile {
  HostMemoryFile header;
  std::vector<uint8_t> buffer;
};

void __thiscall SlotUnused(HostMemoryFile*) {}
void __thiscall ReleaseMemoryFile(HostMemoryFile* self) {
  delete reinterpret_cast<MemoryFile*>(self);
}

struct Slots {
  void* slot0;
  void(__thiscall* release)(HostMemoryFile*);
};
Slots gMemoryFileSlots = {reinterpret_cast<void*>(&SlotUnused), &ReleaseMemoryFile};
}  // namespace

extern "C" HostMemoryFile* __stdcall CreateMemoryFile() {
  auto* file = new MemoryFile();
  file->header.slots = reinterpret_cast<HostMemoryFileSlots*>(&gMemoryFileSlots);
  return &file->header;
}

int32_t HostMemoryFile::Reserve(uint32_t byteCount) {
  if (byteCount > kMaxFileBytes) return 0;
  // Replaces the former content with zeros and may move the buffer, so a pointer from an earlier
  // GetBuffer is no longer valid. Reserving 0 bytes makes GetBuffer answer null.
  reinterpret_cast<MemoryFile*>(this)->buffer.assign(byteCount, 0);
  return 1;
}

uint8_t* HostMemoryFile::GetBuffer() {
  auto& b = reinterpret_cast<MemoryFile*>(this)->buffer;
  return b.empty() ? nullptr : b.data();
}

extern "C" int32_t __stdcall ImportImage(void*, HostMemoryFile* file, HostSurface* surface,
                                         uint32_t* filterId, int32_t) {
  if (!file || !surface || !filterId || *filterId != kPngFilterId) return 0;
  auto& b = reinterpret_cast<MemoryFile*>(file)->buffer;
  // A file with nothing reserved has size 0, which Decode turns down.
  SurfaceImage* image = Decode(b.data(), b.size());
  if (!image) return 0;
  AdoptImage(surface, image, true);
  return 1;
}
