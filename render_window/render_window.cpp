// Window creation, swap control and redraw of Tessaro's render window.
#include <windows.h>

#include <GL/gl.h>

#include <cstring>

#include "object_template.h"
#include "tessaro.h"
#include "tessaro_aces.h"
#include "window_api.h"

// WINAPI has to match the driver's calling convention; on 32-bit Windows a mismatch would corrupt
// the stack.
typedef BOOL(WINAPI* SwapIntervalFn)(int);
typedef int(WINAPI* GetSwapIntervalFn)();

// Shared by every instance; replaced only by a later creation that obtains both.
static SwapIntervalFn gSwapInterval = nullptr;
static GetSwapIntervalFn gGetSwapInterval = nullptr;

// The code is stored before the condition is raised, so a handler can already read it. Callers
// release the window first, so the handler also finds hwnd null.
static void RaiseFailure(TessaroRunData* rd, int32_t code) {
  rd->error = code;
  RaiseCondition(&rd->header, tessaro_ace::kOnCreateFailure);
}

// Releases the device context and the window after a failed step.
static void ReleaseWindow(TessaroRunData* rd) {
  // The device context goes first, because ReleaseDC needs the window it was obtained from.
  // Nulling hwnd lets CreateRenderWindow run again.
  if (rd->hdc) ReleaseDC(HWND(rd->hwnd), HDC(rd->hdc));
  rd->hdc = nullptr;
  if (rd->hwnd) DestroyWindow(HWND(rd->hwnd));
  rd->hwnd = nullptr;
}

static PIXELFORMATDESCRIPTOR WishedFormat(const TessaroRunData* rd) {
  PIXELFORMATDESCRIPTOR pfd;
  std::memset(&pfd, 0, sizeof pfd);
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  // kWantYes is 0, so wishes are compared by name, not tested for truth. A wish of kWantNo sets
  // neither flag.
  if (rd->doubleBuffer == kWantYes) pfd.dwFlags |= PFD_DOUBLEBUFFER;
  if (rd->doubleBuffer == kWantEither) pfd.dwFlags |= PFD_DOUBLEBUFFER_DONTCARE;
  if (rd->stereo == kWantYes) pfd.dwFlags |= PFD_STEREO;
  if (rd->stereo == kWantEither) pfd.dwFlags |= PFD_STEREO_DONTCARE;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = rd->colorBits;
  pfd.cAlphaBits = rd->alphaBits;
  pfd.cAccumBits = rd->accumBits;
  pfd.cDepthBits = rd->depthBits;
  pfd.cStencilBits = rd->stencilBits;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}
// 4 bytes of WORDs, 20 of BYTEs and 16 of DWORDs, with no padding.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

// Each step needs the one before it: window, device context, pixel format, context. A failing step
// undoes the earlier ones and raises the failure condition, so exactly one of the two conditions
// follows each attempt.
void CreateRenderWindow(TessaroRunData* rd) {
  if (rd->hwnd) return;
  HostRunHeader* host = rd->header.runHeader;

  HWND hwnd = CreateWindowExA(0, "static", nullptr, WS_CHILD | SS_NOTIFY | SS_OWNERDRAW,
                              rd->header.x, rd->header.y, rd->width, rd->height,
                              HWND(host->frameWindow), nullptr, HINSTANCE(host->instance), nullptr);
  if (!hwnd) {
    RaiseFailure(rd, kErrorWindow);
    return;
  }
  rd->hwnd = hwnd;

  rd->hdc = gWindowApi.GetDC(hwnd);
  if (!rd->hdc) {
    ReleaseWindow(rd);
    RaiseFailure(rd, kErrorDeviceContext);
    return;
  }

  PIXELFORMATDESCRIPTOR pfd = WishedFormat(rd);
  int format = gWindowApi.ChoosePixelFormat(HDC(rd->hdc), &pfd);
  if (format == 0) {
    ReleaseWindow(rd);
    RaiseFailure(rd, kErrorChooseFormat);
    return;
  }
  if (!gWindowApi.SetPixelFormat(HDC(rd->hdc), format, &pfd)) {
    ReleaseWindow(rd);
    RaiseFailure(rd, kErrorSetFormat);
    return;
  }

  // From here the record holds what the system chose: a doubleBuffer of 2 (either) becomes 0 or 1.
  // Failures before this point leave the wishes as they were.
  gWindowApi.DescribePixelFormat(HDC(rd->hdc), format, sizeof pfd, &pfd);
  rd->doubleBuffer = (pfd.dwFlags & PFD_DOUBLEBUFFER) ? kWantYes : kWantNo;
  rd->stereo = (pfd.dwFlags & PFD_STEREO) ? kWantYes : kWantNo;
  rd->colorBits = pfd.cColorBits;
  rd->alphaBits = pfd.cAlphaBits;
  rd->depthBits = pfd.cDepthBits;
  rd->accumBits = pfd.cAccumBits;
  rd->stencilBits = pfd.cStencilBits;

  rd->hglrc = gWindowApi.wglCreateContext(HDC(rd->hdc));
  if (!rd->hglrc) {
    ReleaseWindow(rd);
    RaiseFailure(rd, kErrorContext);
    return;
  }

  rd->windowCount = 1;
  // The list is the count at offset 188 followed by the handle at 192, so hwnd must stay directly
  // behind windowCount. Both are filled in before the host subclasses the window.
  rd->header.windowListOffset = offsetof(TessaroRunData, windowCount);
  host->SubclassWindow(&rd->header, 0, 0);

  // A context that cannot be made current is no better than one that was never made.
  if (!gWindowApi.wglMakeCurrent(HDC(rd->hdc), HGLRC(rd->hglrc))) {
    wglDeleteContext(HGLRC(rd->hglrc));
    rd->hglrc = nullptr;
    rd->windowCount = 0;
    ReleaseWindow(rd);
    RaiseFailure(rd, kErrorContext);
    return;
  }
  // The window was created without WS_VISIBLE, so it stays hidden until its context is current.
  ShowWindow(hwnd, SW_SHOWNORMAL);

  // Needs the current context: without one, neither the extension string nor the entry points can
  // be fetched.
  rd->vsyncSupported = uint32_t(ProbeSwapControl());
  if (rd->vsyncSupported == 1) ApplySwapInterval(rd->vsync);
  RaiseCondition(&rd->header, tessaro_ace::kOnCreateSuccess);
}

int32_t ProbeSwapControl() {
  const char* extensions = reinterpret_cast<const char*>(gWindowApi.glGetString(GL_EXTENSIONS));
  if (!extensions || !std::strstr(extensions, "WGL_EXT_swap_control")) return 0;
  auto set = reinterpret_cast<SwapIntervalFn>(
      reinterpret_cast<void*>(gWindowApi.wglGetProcAddress("wglSwapIntervalEXT")));
  auto get = reinterpret_cast<GetSwapIntervalFn>(
      reinterpret_cast<void*>(gWindowApi.wglGetProcAddress("wglGetSwapIntervalEXT")));
  // Both pointers or none: on a 0 return, the pair from an earlier creation stays in place.
  if (!set || !get) return 0;
  gSwapInterval = set;
  gGetSwapInterval = get;
  return 1;
}

// Any nonzero flag becomes interval 1, so 5 also waits for one vertical blank. Without an entry
// point the call does nothing.
void ApplySwapInterval(uint32_t flag) {
  if (gSwapInterval) gSwapInterval(flag ? 1 : 0);
}

int32_t QuerySwapInterval() { return gGetSwapInterval ? gGetSwapInterval() : 0; }

// Handlers of the condition draw first and may read the back buffer, since the swap comes after
// them. With autoSwap 0, a double-buffered picture is not presented here.
void Redraw(TessaroRunData* rd) {
  RaiseCondition(&rd->header, tessaro_ace::kOnRedraw);
  glFlush();
  if (rd->autoSwap) SwapBuffers(HDC(rd->hdc));
}

// Gives null for a window without the host's property. The property must hold a TessaroRunData, as
// the cast does not test it.
TessaroRunData* FindWindowObject(void* window, HostRunHeader* runHeader) {
  if (!window || !runHeader || !runHeader->windowPropertyName) return nullptr;
  return static_cast<TessaroRunData*>(GetPropA(HWND(window), runHeader->windowPropertyName));
}

// Returns string literals, which the caller must not free. Code 0 and unknown codes share the
// default text.
const char* ErrorText(int32_t code) {
  switch (code) {
    case kErrorWindow: return "Could not create window!";
    case kErrorDeviceContext: return "Failed to get device context!";
    case kErrorChooseFormat: return "No matching pixel formats found!";
    case kErrorSetFormat: return "Failed to set pixel format!";
    case kErrorContext: return "Could not create rendering context!";
    default: return "No error.";
  }
}
