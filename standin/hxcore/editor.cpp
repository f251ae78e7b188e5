// The editor's frame surface, surface prototypes and bitmap resources.

#include <windows.h>

#include <map>
#include <vector>

#include "hooks.h"
#include "host_surface.h"
#include "image.h"

void AdoptImage(HostSurface* s, SurfaceImage* image, bool owned);

// The map borrows its surfaces: clearing or erasing drops the pointer and deletes nothing.
static std::map<uint32_t, HostSurface*>& EditorSurfaces() {
  static std::map<uint32_t, HostSurface*> s;
  return s;
}

void ResetEditorSurface() { EditorSurfaces().clear(); }

HXSTANDIN_API void HxStandinSetEditorSurface(uint32_t editWindowId, void* surface) {
  if (surface)
    EditorSurfaces()[editWindowId] = static_cast<HostSurface*>(surface);
  else
    EditorSurfaces().erase(editWindowId);
}

extern "C" HostSurface* __stdcall GetEditorSurface(uint32_t editWindowId, int32_t) {
  auto it = EditorSurfaces().find(editWindowId);
  return it == EditorSurfaces().end() ? nullptr : it->second;
}

// Every surface of the stand-in is 32-bit, so one prototype serves all.
extern "C" int32_t __stdcall GetSurfacePrototype(HostSurface** prototype, int32_t, int32_t,
                                                 int32_t) {
  // The one static prototype is shared by its callers, who get a pointer to it and must not delete
  // it.
  static HostSurface proto;
  if (prototype) *prototype = &proto;
  return 1;
}

int32_t HostSurface::LoadImageResource(void* moduleInstance, int32_t bitmapId, int32_t) {
  if (Switches().resourceFails) return 0;
  HBITMAP bmp = HBITMAP(LoadImageA(HINSTANCE(moduleInstance), MAKEINTRESOURCEA(bitmapId),
                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bmp) return 0;
  BITMAP info{};
  GetObjectA(bmp, sizeof info, &info);
  auto* image = new SurfaceImage();
  image->Resize(info.bmWidth, info.bmHeight);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = -info.bmHeight;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(nullptr);
  // Rows of 32-bit pixels are always a multiple of four bytes, so GetDIBits adds no padding and
  // this size is exact.
  std::vector<uint8_t> rows(size_t(info.bmWidth) * 4 * info.bmHeight);
  int got = GetDIBits(dc, bmp, 0, info.bmHeight, rows.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(bmp);
  // GetDIBits returns the number of rows it copied. On a short count the new image still belongs
  // to this method, so it is deleted here and the surface keeps what it showed before.
  if (got != info.bmHeight) {
    delete image;
    return 0;
  }
  // The copy goes through Pixel because the image's pitch may include padding: at width 3 with 8
  // extra bytes, image rows start 20 bytes apart but those in rows only 12.
  for (int32_t y = 0; y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x)
      for (int c = 0; c < 4; ++c) image->Pixel(x, y)[c] = rows[(size_t(y) * image->width + x) * 4 + c];
  // The surface owns the image from here on and lets go of its former one.
  AdoptImage(this, image, true);
  return 1;
}
