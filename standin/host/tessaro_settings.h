// Stored settings of a Tessaro window for the tests, the benches and the sample scene:
// double-buffered RGBA with depth and stencil, auto swap and auto redraw on.
#pragma once

#include "render_window/tessaro.h"

inline TessaroEditData TessaroSettings(int16_t width, int16_t height) {
  TessaroEditData ed{};
  ed.header.editSize = sizeof ed;
  ed.header.editVersion = 1;
  ed.width = width;
  ed.height = height;
  ed.autoSwap = 1;
  ed.autoRedraw = 1;
  ed.vsync = 0;
  ed.doubleBuffer = kWantYes;
  ed.stereo = kWantNo;
  ed.colorBits = 32;
  ed.alphaBits = 8;
  ed.depthBits = 24;
  ed.accumBits = 0;
  ed.stencilBits = 8;
  return ed;
}
