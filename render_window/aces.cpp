// Tessaro's actions, conditions and expressions: the routines that aces.tbl names.
#include <windows.h>

#include "object_template.h"
#include "tessaro.h"
#include "tessaro_aces.h"

// Answers the host's calls on a Tessaro object. The routines receive the object's header, and T
// reaches the run data behind it. Position and size setters store the value and raise
// geometryDirty, so a later HandleRunObject moves the window once for several changes. Pixel
// format choices are taken while no window exists and ignored afterwards, whereas show, hide, swap
// and redraw need the window. The expressions read the stored fields back, and the tables at the
// end hand the routines to the host.
static TessaroRunData* T(HostObjectHeader* rd) { return RunDataOf<TessaroRunData>(rd); }

// --- actions: the one parameter arrives in param1 ----------------------------------------

static int32_t HX_CALL SetX(HostObjectHeader* rd, int32_t v, int32_t) {
  rd->x = v;
  T(rd)->geometryDirty = 1;
  return 0;
}
static int32_t HX_CALL SetY(HostObjectHeader* rd, int32_t v, int32_t) {
  rd->y = v;
  T(rd)->geometryDirty = 1;
  return 0;
}
static int32_t HX_CALL SetWidth(HostObjectHeader* rd, int32_t v, int32_t) {
  T(rd)->width = int16_t(v);
  T(rd)->geometryDirty = 1;
  return 0;
}
static int32_t HX_CALL SetHeight(HostObjectHeader* rd, int32_t v, int32_t) {
  T(rd)->height = int16_t(v);
  T(rd)->geometryDirty = 1;
  return 0;
}
static int32_t HX_CALL ShowRenderWindow(HostObjectHeader* rd, int32_t, int32_t) {
  if (T(rd)->hwnd) ShowWindow(HWND(T(rd)->hwnd), SW_SHOWNORMAL);
  return 0;
}
static int32_t HX_CALL HideRenderWindow(HostObjectHeader* rd, int32_t, int32_t) {
  if (T(rd)->hwnd) ShowWindow(HWND(T(rd)->hwnd), SW_HIDE);
  return 0;
}

// The host passes these choices as the address of its parameter record.
static uint8_t ChoiceOf(int32_t record) {
  // The address travels in a 32-bit integer and the choice is the byte at offset 6. There is no
  // null test here, so callers must rule out a zero record first.
  return reinterpret_cast<const uint8_t*>(intptr_t(record))[6];
}
static int32_t HX_CALL SetDoubleBuffer(HostObjectHeader* rd, int32_t record, int32_t) {
  // The hwnd test comes first, so once a window exists the record is not even read and the choice
  // stays as it was.
  if (!T(rd)->hwnd && record) T(rd)->doubleBuffer = ChoiceOf(record);
  return 0;
}
static int32_t HX_CALL SetStereo(HostObjectHeader* rd, int32_t record, int32_t) {
  if (!T(rd)->hwnd && record) T(rd)->stereo = ChoiceOf(record);
  return 0;
}

// The field is a template argument, so one body serves several byte-sized settings while each
// instance still has the plain signature a routine table needs. The cast keeps the low byte: 24 is
// stored as 24, 256 as 0.
template <uint8_t TessaroRunData::*Field>
static int32_t HX_CALL SetBits(HostObjectHeader* rd, int32_t v, int32_t) {
  if (!T(rd)->hwnd) T(rd)->*Field = uint8_t(v);
  return 0;
}

static int32_t HX_CALL CreateWindowAction(HostObjectHeader* rd, int32_t, int32_t) {
  CreateRenderWindow(T(rd));
  return 0;
}
static int32_t HX_CALL MakeCurrent(HostObjectHeader* rd, int32_t, int32_t) {
  // Without a window both handles are 0, which makes no context current.
  wglMakeCurrent(HDC(T(rd)->hdc), HGLRC(T(rd)->hglrc));
  return 0;
}
static int32_t HX_CALL EnableAutoSwap(HostObjectHeader* rd, int32_t, int32_t) {
  T(rd)->autoSwap = 1;
  return 0;
}
static int32_t HX_CALL DisableAutoSwap(HostObjectHeader* rd, int32_t, int32_t) {
  T(rd)->autoSwap = 0;
  return 0;
}
static int32_t HX_CALL SwapNow(HostObjectHeader* rd, int32_t, int32_t) {
  // Swaps at once, whatever autoSwap says. The device context belongs to the window, hence the
  // test on hwnd.
  if (T(rd)->hwnd) SwapBuffers(HDC(T(rd)->hdc));
  return 0;
}
static int32_t HX_CALL EnableAutoRedraw(HostObjectHeader* rd, int32_t, int32_t) {
  // HandleRunObject reads this flag on its next call and returns 2 instead of 0 while a window
  // exists.
  T(rd)->autoRedraw = 1;
  return 0;
}
static int32_t HX_CALL DisableAutoRedraw(HostObjectHeader* rd, int32_t, int32_t) {
  T(rd)->autoRedraw = 0;
  return 0;
}
static int32_t HX_CALL ForceRedraw(HostObjectHeader* rd, int32_t, int32_t) {
  if (T(rd)->hwnd) Redraw(T(rd));
  return 0;
}
// The wish is stored even with no window or no support; the swap interval itself is touched only
// when both are there.
static void SetVSync(HostObjectHeader* rd, uint32_t on) {
  T(rd)->vsync = on;
  if (T(rd)->hwnd && T(rd)->vsyncSupported) ApplySwapInterval(on);
}
static int32_t HX_CALL EnableVSync(HostObjectHeader* rd, int32_t, int32_t) {
  SetVSync(rd, 1);
  return 0;
}
static int32_t HX_CALL DisableVSync(HostObjectHeader* rd, int32_t, int32_t) {
  SetVSync(rd, 0);
  return 0;
}

// --- conditions ---------------------------------------------------------------------

static int32_t HX_CALL IsVisible(HostObjectHeader* rd, int32_t, int32_t) {
  // IsWindowVisible also looks at the parent windows, so a shown window inside a hidden parent
  // counts as not visible.
  return T(rd)->hwnd ? IsWindowVisible(HWND(T(rd)->hwnd)) : 0;
}
static int32_t HX_CALL IsDoubleBuffered(HostObjectHeader* rd, int32_t, int32_t) {
  return T(rd)->doubleBuffer == kWantYes;
}
static int32_t HX_CALL HasStereo(HostObjectHeader* rd, int32_t, int32_t) {
  return T(rd)->stereo == kWantYes;
}
static int32_t HX_CALL VSyncSupported(HostObjectHeader* rd, int32_t, int32_t) {
  return int32_t(T(rd)->vsyncSupported);
}
static int32_t HX_CALL VSyncEnabled(HostObjectHeader* rd, int32_t, int32_t) {
  // Asks for the interval in force rather than the stored vsync wish, so the two can differ. The
  // query is skipped when vsyncSupported is 0.
  return T(rd)->vsyncSupported && QuerySwapInterval() != 0 ? 1 : 0;
}

// --- expressions --------------------------------------------------------------------

static int32_t HX_CALL GetX(HostObjectHeader* rd, int32_t) { return rd->x; }
static int32_t HX_CALL GetY(HostObjectHeader* rd, int32_t) { return rd->y; }
// Returns the stored width, so a value from SetWidth reads back before the window has been
// resized.
static int32_t HX_CALL GetWidth(HostObjectHeader* rd, int32_t) { return T(rd)->width; }
static int32_t HX_CALL GetHeight(HostObjectHeader* rd, int32_t) { return T(rd)->height; }
template <uint8_t TessaroRunData::*Field>
static int32_t HX_CALL GetBits(HostObjectHeader* rd, int32_t) {
  return T(rd)->*Field;
}
static int32_t HX_CALL GetHwnd(HostObjectHeader* rd, int32_t) {
  // Window handles carry their meaning in the low 32 bits, so the narrowing loses nothing. The
  // result is 0 while there is no window.
  return int32_t(intptr_t(T(rd)->hwnd));
}
static int32_t HX_CALL GetHdc(HostObjectHeader* rd, int32_t) {
  return int32_t(intptr_t(T(rd)->hdc));
}
static int32_t HX_CALL GetHrc(HostObjectHeader* rd, int32_t) {
  return int32_t(intptr_t(T(rd)->hglrc));
}
static int32_t HX_CALL GetError(HostObjectHeader* rd, int32_t) { return T(rd)->error; }
static int32_t HX_CALL GetErrorString(HostObjectHeader* rd, int32_t) {
  return ReturnText(rd, ErrorText(T(rd)->error));
}

// --- routine tables -----------------------------------------------------------------

#include "tessaro_routines.inc"

// A namespace-scope const is internal to its file by default; extern makes this one visible to the
// rest of the program. The tables it points to name the static routines above, so their include
// has to follow those definitions.
extern const ObjectInfo kObjectInfo = {
    kTessaroId, tessaro_ace::kConditionCount, tessaro_ace::kActionCount,
    tessaro_ace::kExpressionCount, sizeof(TessaroEditData), 0x6081, 1, sizeof(TessaroRunData),
    247, kConditions, kActions, kExpressions};
