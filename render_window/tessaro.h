// Tessaro: the OpenGL render window over the game frame.
#pragma once

#include <cstdint>

#include "host_records.h"

constexpr uint32_t kTessaroId = FourCC("TSRO");

// Pixel-format wishes: 0 yes, 1 no, 2 either.
enum : uint8_t { kWantYes = 0, kWantNo = 1, kWantEither = 2 };

struct TessaroRunData {
  HostObjectHeader header;  // x, y: the window's position in the frame window
  int16_t width;            // +184
  int16_t height;           // +186
  uint32_t windowCount;     // +188: the host's window list, 0 then 1
  void* hwnd;               // +192: 0 while there is no window
  void* hdc;                // +196
  void* hglrc;              // +200
  uint32_t autoSwap;        // +204
  uint32_t autoRedraw;      // +208
  uint32_t vsync;           // +212: the game's wish
  uint32_t vsyncSupported;  // +216
  uint8_t doubleBuffer;     // +220: wish before creation, chosen format after
  uint8_t stereo;           // +221
  uint8_t colorBits;        // +222
  uint8_t alphaBits;        // +223
  uint8_t depthBits;        // +224
  uint8_t accumBits;        // +225
  uint8_t stencilBits;      // +226
  uint8_t unused;
  int32_t error;            // +228: 0 or the code of the last failed creation
  uint32_t geometryDirty;   // +232
};
static_assert(offsetof(TessaroRunData, width) == 184);
static_assert(offsetof(TessaroRunData, height) == 186);
static_assert(offsetof(TessaroRunData, windowCount) == 188);
static_assert(offsetof(TessaroRunData, hwnd) == 192);
static_assert(offsetof(TessaroRunData, hdc) == 196);
static_assert(offsetof(TessaroRunData, hglrc) == 200);
static_assert(offsetof(TessaroRunData, autoSwap) == 204);
static_assert(offsetof(TessaroRunData, autoRedraw) == 208);
static_assert(offsetof(TessaroRunData, vsync) == 212);
static_assert(offsetof(TessaroRunData, vsyncSupported) == 216);
static_assert(offsetof(TessaroRunData, doubleBuffer) == 220);
static_assert(offsetof(TessaroRunData, stereo) == 221);
static_assert(offsetof(TessaroRunData, colorBits) == 222);
static_assert(offsetof(TessaroRunData, alphaBits) == 223);
static_assert(offsetof(TessaroRunData, depthBits) == 224);
static_assert(offsetof(TessaroRunData, accumBits) == 225);
static_assert(offsetof(TessaroRunData, stencilBits) == 226);
static_assert(offsetof(TessaroRunData, error) == 228);
static_assert(offsetof(TessaroRunData, geometryDirty) == 232);
static_assert(sizeof(TessaroRunData) == 236);

// Stored in the game file, version 1.
#pragma pack(push, 1)
struct TessaroEditData {
  EditHeader header;
  int16_t width;         // +20
  int16_t height;        // +22
  uint32_t autoSwap;     // +24
  uint32_t autoRedraw;   // +28
  uint32_t vsync;        // +32
  uint8_t doubleBuffer;  // +36
  uint8_t stereo;        // +37
  uint8_t colorBits;     // +38
  uint8_t alphaBits;     // +39
  uint8_t depthBits;     // +40
  uint8_t accumBits;     // +41
  uint8_t stencilBits;   // +42
  uint8_t notRead;       // +43
};
#pragma pack(pop)
static_assert(offsetof(TessaroEditData, width) == 20);
static_assert(offsetof(TessaroEditData, height) == 22);
static_assert(offsetof(TessaroEditData, autoSwap) == 24);
static_assert(offsetof(TessaroEditData, autoRedraw) == 28);
static_assert(offsetof(TessaroEditData, vsync) == 32);
static_assert(offsetof(TessaroEditData, doubleBuffer) == 36);
static_assert(offsetof(TessaroEditData, stencilBits) == 42);
static_assert(sizeof(TessaroEditData) == 44);

// Error codes of CreateRenderWindow.
enum : int32_t {
  kErrorWindow = 1,
  kErrorDeviceContext = 2,
  kErrorChooseFormat = 3,
  kErrorSetFormat = 4,
  kErrorContext = 5,
};

void CreateRenderWindow(TessaroRunData* rd);
int32_t ProbeSwapControl();
void ApplySwapInterval(uint32_t flag);
// The driver's swap interval through the module-wide entry point; 0 without one.
int32_t QuerySwapInterval();
void Redraw(TessaroRunData* rd);
TessaroRunData* FindWindowObject(void* window, HostRunHeader* runHeader);
const char* ErrorText(int32_t code);
