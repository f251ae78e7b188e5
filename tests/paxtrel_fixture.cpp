/*
 * Drives Paxtrel through the host's actions and expressions and draws into a 64 by 64 window whose
 * GL state the tests set themselves. Object setters work on the selected object, so that selection
 * is shared state: Place selects before it moves, and AddObject finds its new record through it. A
 * drawing test makes sprites and objects, calls SetCamera and then Render. Textures made on the
 * way are remembered and deleted in TearDown.
 */
#include "paxtrel_fixture.h"

#include <cmath>
#include <cstring>

// Builds Rz * Rx * Ry, so a world point is turned by yaw first, then pitch, then roll. Angles are
// in degrees.
Camera Camera::Turned(double yaw, double pitch, double roll) {
  const double d = 3.14159265358979323846 / 180.0;
  auto rot = [](double a, int axis, double r[3][3]) {
    double c = std::cos(a), s = std::sin(a);
    double x[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    double y[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    double z[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(r, axis == 0 ? x : axis == 1 ? y : z, sizeof x);
  };
  // out is written while a and b are still being read, so it must be a different array; hence the
  // separate t and r.
  auto mul = [](double a[3][3], double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        out[i][j] = 0;
        for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
      }
  };
  double rz[3][3], rx[3][3], ry[3][3], t[3][3], r[3][3];
  rot(roll * d, 2, rz);
  rot(pitch * d, 0, rx);
  rot(yaw * d, 1, ry);
  mul(rz, rx, t);
  mul(t, ry, r);
  Camera cam{};
  // r is indexed by row and m by column: r[2][0] goes to m[2]. The translation and the bottom row
  // stay 0 except for m[15].
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) cam.m[col * 4 + row] = float(r[row][col]);
  cam.m[15] = 1;
  return cam;
}

Camera Camera::FromMatrix(const float (&m)[16]) {
  Camera cam;
  std::memcpy(cam.m, m, sizeof cam.m);
  return cam;
}

// Eye point (0, 0, -t) taken back through the rotation: -t times the third row.
void Camera::Ahead(float t, float out[3]) const {
  // A rotation's inverse is its transpose, so this needs a matrix without scale or translation.
  // With a yaw of 90 the third row is about (-1, 0, 0), and t = 10 gives about (10, 0, 0).
  out[0] = -t * m[2];
  out[1] = -t * m[6];
  out[2] = -t * m[10];
}

uint32_t Packed(const Rgba& p) { return Rgb(p.r, p.g, p.b, p.a); }

void PaxtrelTest::SetUp() {
  RenderWindowTest::SetUp();
  paxtrel = &Load("Paxtrel.hxo");
  Open(64, 64);
}

void PaxtrelTest::TearDown() {
  // Deleting textures needs a current context, so this comes before the base class's TearDown.
  if (wglGetCurrentContext() && !textures_.empty())
    glDeleteTextures(GLsizei(textures_.size()), textures_.data());
  RenderWindowTest::TearDown();
}

StandinInstance* PaxtrelTest::NewPaxtrel(int32_t depthSorting) {
  PaxtrelEditData ed{};
  ed.header.editSize = sizeof ed;
  ed.header.editVersion = 1;
  ed.depthSorting = depthSorting;
  return host->CreateInstance(*paxtrel, ed);
}

void PaxtrelTest::NewSprite(StandinInstance* in, const std::string& name, int32_t directions,
                            int32_t frames, float width, float height, float hotspotX,
                            float hotspotY, std::function<uint32_t(int32_t)> answer) {
  // The handler must be in place before the action, because it answers requests raised while the
  // sprite is being made. It reads the requested cell and passes a texture back from inside the
  // event.
  if (answer)
    host->OnEvent(in, paxtrel_ace::kOnTextureRequest, [this, in, answer] {
      ActInt(in, paxtrel_ace::kPassTexture, int32_t(answer(Int(in, paxtrel_ace::kRequestedTexture))));
    });
  Act(in, paxtrel_ace::kNewSprite,
      {HostParam::Text(name), HostParam::Int(directions), HostParam::Int(frames),
       HostParam::Float(width), HostParam::Float(height), HostParam::Float(hotspotX),
       HostParam::Float(hotspotY)});
  if (answer) host->ClearEventHandlers();
}

BindRecord* PaxtrelTest::AddObject(StandinInstance* in, const std::string& sprite) {
  int32_t before = Int(in, paxtrel_ace::kNumObjects);
  ActText(in, paxtrel_ace::kAddObject, sprite);
  // The count tells whether anything was added. After a refused add the selection could still be
  // an older object, which must not be returned as new.
  return Int(in, paxtrel_ace::kNumObjects) > before ? Selected(in) : nullptr;
}

void PaxtrelTest::Act(StandinInstance* in, int32_t action, std::vector<HostParam> params) {
  host->Action(in, action, std::move(params));
}

void PaxtrelTest::ActText(StandinInstance* in, int32_t action, const std::string& text) {
  // The text travels as an address in a 32-bit value, so the string has to live until Action
  // returns.
  host->Action(in, action, {}, int32_t(intptr_t(text.c_str())));
}

void PaxtrelTest::ActInt(StandinInstance* in, int32_t action, int32_t value) {
  host->Action(in, action, {}, value);
}

void PaxtrelTest::ActFloat(StandinInstance* in, int32_t action, float value) {
  host->Action(in, action, {HostParam::Float(value)});
}

void PaxtrelTest::Select(StandinInstance* in, const BindRecord* r) {
  // An object's id is the address of its record; Selected makes the reverse conversion.
  ActInt(in, paxtrel_ace::kSelectObject, int32_t(uintptr_t(r)));
}

void PaxtrelTest::Place(StandinInstance* in, const BindRecord* r, float x, float y, float z) {
  // The setters take no object, so the selection comes first, and r stays selected afterwards.
  Select(in, r);
  ActFloat(in, paxtrel_ace::kSetX, x);
  ActFloat(in, paxtrel_ace::kSetY, y);
  ActFloat(in, paxtrel_ace::kSetZ, z);
}

int32_t PaxtrelTest::Int(StandinInstance* in, int32_t expression) {
  return host->Expression(in, expression).value;
}

float PaxtrelTest::Float(StandinInstance* in, int32_t expression) {
  AceResult r = host->Expression(in, expression);
  EXPECT_TRUE(r.IsFloat()) << "expression " << expression;
  return r.AsFloat();
}

BindRecord* PaxtrelTest::Selected(StandinInstance* in) {
  // The step through uint32_t keeps an address above 0x7FFFFFFF from being sign-extended.
  return reinterpret_cast<BindRecord*>(uintptr_t(uint32_t(Int(in, paxtrel_ace::kObjectId))));
}

std::vector<BindRecord*> PaxtrelTest::Objects(StandinInstance* in) {
  std::vector<BindRecord*> list;
  for (BindRecord* r = Rd(in)->firstObject; r; r = r->next) list.push_back(r);
  return list;
}

GLuint PaxtrelTest::MakeTexture(int width, int height, const std::vector<uint32_t>& rgba) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // The default minifying filter needs mipmaps; without them the texture would count as
  // incomplete. NEAREST also keeps drawn colours equal to the texels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  textures_.push_back(t);
  return t;
}

GLuint PaxtrelTest::SolidTexture(uint32_t rgba) { return MakeTexture(1, 1, {rgba}); }

void PaxtrelTest::SetCamera(const Camera& camera) {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel, with the origin in the middle of the window: x = -32 is the left edge
  // and x = 32 the right.
  glOrtho(-32, 32, -32, 32, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(camera.m);
}

void PaxtrelTest::Render(StandinInstance* in, uint32_t clearRgba) {
  // Red is in the lowest byte, as in Rgb: the default 0xFF000000 clears to opaque black.
  glClearColor((clearRgba & 0xFF) / 255.0f, (clearRgba >> 8 & 0xFF) / 255.0f,
               (clearRgba >> 16 & 0xFF) / 255.0f, (clearRgba >> 24) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Act(in, paxtrel_ace::kRender);
}
