// Drevin: clear colour, clear depth and clears of the current OpenGL context.
#include <windows.h>

#include <GL/gl.h>

#include "drevin_aces.h"
#include "object_template.h"

// Sets, applies and reads back the OpenGL clear values through static routines that the host
// reaches by the tables in kObjectInfo. No values are kept here: they live in the current context,
// so a new colour or depth shows only at a later clear.
constexpr uint32_t kDrevinId = FourCC("DRVN");

// The game's colours are 0x00BBGGRR.
static int32_t HX_CALL SetClearColor(HostObjectHeader*, int32_t colour, int32_t) {
  // The low byte is red: 0x00FF8000 gives r 0, g 128 and b 255, which become 0.0, about 0.502 and
  // 1.0.
  double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  glClearColor(float(r / 255.0), float(g / 255.0), float(b / 255.0), 1.0f);
  return 0;
}

static int32_t HX_CALL SetClearDepth(HostObjectHeader* rd, int32_t, int32_t) {
  glClearDepth(ActionParamFloat(rd));
  return 0;
}

static int32_t HX_CALL ClearColorBuffer(HostObjectHeader*, int32_t, int32_t) {
  glClear(GL_COLOR_BUFFER_BIT);
  return 0;
}

static int32_t HX_CALL ClearDepthBuffer(HostObjectHeader*, int32_t, int32_t) {
  glClear(GL_DEPTH_BUFFER_BIT);
  // The depth test stays on for later drawing; the clear itself does not depend on it.
  glEnable(GL_DEPTH_TEST);
  return 0;
}

// Without a current context glGetFloatv writes nothing: the values start at 0.
static int32_t HX_CALL GetClearColor(HostObjectHeader*, int32_t) {
  GLfloat c[4] = {0, 0, 0, 0};
  if (wglGetCurrentContext()) glGetFloatv(GL_COLOR_CLEAR_VALUE, c);
  // The cast truncates, so a component of 0.5 gives 127, not 128.
  uint32_t r = uint32_t(int32_t(double(c[0]) * 255.0)) & 0xFF;
  uint32_t g = uint32_t(int32_t(double(c[1]) * 255.0)) & 0xFF;
  uint32_t b = uint32_t(int32_t(double(c[2]) * 255.0)) & 0xFF;
  return int32_t(b << 16 | g << 8 | r);
}

static int32_t HX_CALL GetClearDepth(HostObjectHeader* rd, int32_t) {
  GLfloat depth = 0;
  if (wglGetCurrentContext()) glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  return ReturnFloat(rd, depth);
}

// The routine tables of aces.tbl.
#include "drevin_routines.inc"

extern const ObjectInfo kObjectInfo = {
    kDrevinId, drevin_ace::kConditionCount, drevin_ace::kActionCount, drevin_ace::kExpressionCount,
    sizeof(EditHeader), 1, 1, sizeof(HostObjectHeader), 243, kConditions, kActions, kExpressions};
