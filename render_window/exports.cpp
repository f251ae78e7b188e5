// Tessaro's instance exports: creation from the stored settings, the per-frame call, the
// host's draw requests and destruction.
#include <windows.h>

#include <cstring>

#include "object_template.h"
#include "tessaro.h"

// Settings of a new window, and of every field a short stored record lacks.
static const TessaroEditData kDefaults = [] {
  // Value initialisation zeroes the fields not set below.
  TessaroEditData d{};
  d.header.editSize = sizeof(TessaroEditData);
  d.header.editVersion = 1;
  d.width = 640;
  d.height = 480;
  d.autoSwap = 1;
  d.autoRedraw = 1;
  d.vsync = 0;
  d.doubleBuffer = kWantYes;
  d.stereo = kWantNo;
  d.colorBits = 32;
  d.alphaBits = 8;
  d.depthBits = 24;
  d.accumBits = 0;
  d.stencilBits = 8;
  return d;
}();

// Settings are layered: the defaults first, then the stored bytes over them, then a field-by-field
// copy into the run data. No window is created here.
extern "C" int32_t HX_CALL CreateRunObject(TessaroRunData* rd, const TessaroEditData* ed,
                                           const CreationRecord* cr) {
  // Only the bytes the record says it has are read; the rest keep the defaults.
  TessaroEditData settings = kDefaults;
  if (ed) {
    size_t have = ed->header.editSize;
    // A record longer than this structure is cut to its size, so the copy cannot run past
    // settings.
    if (have > sizeof settings) have = sizeof settings;
    // The header is left out of the copy. The test also keeps the unsigned subtraction from
    // wrapping when the record is shorter than a header.
    if (have > sizeof(EditHeader))
      std::memcpy(reinterpret_cast<uint8_t*>(&settings) + sizeof(EditHeader),
                  reinterpret_cast<const uint8_t*>(ed) + sizeof(EditHeader),
                  have - sizeof(EditHeader));
  }
  if (cr) {
    rd->header.x = cr->x;
    rd->header.y = cr->y;
  }
  rd->width = settings.width;
  rd->height = settings.height;
  rd->autoSwap = settings.autoSwap;
  rd->autoRedraw = settings.autoRedraw;
  rd->vsync = settings.vsync;
  rd->doubleBuffer = settings.doubleBuffer;
  rd->stereo = settings.stereo;
  rd->colorBits = settings.colorBits;
  rd->alphaBits = settings.alphaBits;
  rd->depthBits = settings.depthBits;
  rd->accumBits = settings.accumBits;
  rd->stencilBits = settings.stencilBits;
  rd->windowCount = 0;
  // A null hwnd is the mark of "no window" that the other exports and the actions test.
  rd->hwnd = nullptr;
  rd->hdc = nullptr;
  rd->hglrc = nullptr;
  rd->vsyncSupported = 0;
  rd->error = 0;
  rd->geometryDirty = 0;
  return 0;
}

extern "C" int32_t HX_CALL HandleRunObject(TessaroRunData* rd) {
  if (!rd->hwnd) return 0;
  if (rd->geometryDirty) {
    // SWP_NOZORDER makes the null second argument ignored, and SWP_NOACTIVATE keeps the focus
    // where it is.
    SetWindowPos(HWND(rd->hwnd), nullptr, rd->header.x, rd->header.y, rd->width, rd->height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    rd->geometryDirty = 0;
  }
  return rd->autoRedraw ? 2 : 0;
}

extern "C" int32_t HX_CALL DisplayRunObject(TessaroRunData* rd) {
  if (rd->hwnd) Redraw(rd);
  return 0;
}

extern "C" int32_t HX_CALL WindowProc(HostRunHeader* runHeader, HWND, UINT message, WPARAM,
                                      LPARAM lParam) {
  // Windows sends WM_DRAWITEM to the owner of an owner-drawn control, with the item's details
  // behind lParam.
  if (message != WM_DRAWITEM || !lParam) return 0;
  auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (item->CtlType != ODT_STATIC) return 0;
  TessaroRunData* rd = FindWindowObject(item->hwndItem, runHeader);
  // The identifier is checked before hwnd is read, because hwnd has its place only in this object
  // type's run data.
  if (!rd || rd->header.identifier != kTessaroId || !rd->hwnd || rd->hwnd != item->hwndItem)
    return 0;
  Redraw(rd);
  return 4;
}

// Teardown runs from the inside out: the context is let go and deleted, then the device context is
// released while its window still exists, and the window goes last.
extern "C" int32_t HX_CALL DestroyRunObject(TessaroRunData* rd, int32_t) {
  if (!rd->hwnd) return 0;
  // Another instance's context may be the current one; leave it alone.
  if (rd->hglrc && wglGetCurrentContext() == HGLRC(rd->hglrc)) wglMakeCurrent(nullptr, nullptr);
  if (rd->hglrc) wglDeleteContext(HGLRC(rd->hglrc));
  ReleaseDC(HWND(rd->hwnd), HDC(rd->hdc));
  DestroyWindow(HWND(rd->hwnd));
  // Clearing the handles makes a second call return at the first test.
  rd->hglrc = nullptr;
  rd->hdc = nullptr;
  rd->hwnd = nullptr;
  rd->windowCount = 0;
  return 0;
}
