// A render window with Paxtrel loaded: instances, sprites with test textures, objects, the
// camera and the drawn pixels.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "paxtrel_aces.h"
#include "sprites3d/paxtrel.h"
#include "standin_gtest.h"

// A column-major model-view of a camera at the origin: roll about z, then pitch about x,
// then yaw about y (as glRotatef(roll, 0,0,1); glRotatef(pitch, 1,0,0); glRotatef(yaw, 0,1,0)).
struct Camera {
  float m[16];
  static Camera Turned(double yaw, double pitch = 0, double roll = 0);
  static Camera FromMatrix(const float (&m)[16]);
  // The world point straight ahead of the camera at distance t.
  void Ahead(float t, float out[3]) const;
};

class PaxtrelTest : public RenderWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  StandinInstance* NewPaxtrel(int32_t depthSorting = 0);
  // "New sprite"; each texture request is answered with answer(cell) when given.
  void NewSprite(StandinInstance* in, const std::string& name, int32_t directions,
                 int32_t frames, float width = 16, float height = 16, float hotspotX = 8,
                 float hotspotY = 8, std::function<uint32_t(int32_t)> answer = nullptr);
  // "Add object with sprite"; returns the new object's record (null when none was added).
  BindRecord* AddObject(StandinInstance* in, const std::string& sprite);
  void Act(StandinInstance* in, int32_t action, std::vector<HostParam> params = {});
  void ActText(StandinInstance* in, int32_t action, const std::string& text);
  void ActInt(StandinInstance* in, int32_t action, int32_t value);
  void ActFloat(StandinInstance* in, int32_t action, float value);
  void Select(StandinInstance* in, const BindRecord* r);
  void Place(StandinInstance* in, const BindRecord* r, float x, float y, float z);
  int32_t Int(StandinInstance* in, int32_t expression);
  float Float(StandinInstance* in, int32_t expression);
  BindRecord* Selected(StandinInstance* in);
  PaxtrelRunData* Rd(StandinInstance* in) { return in->As<PaxtrelRunData>(); }
  // The objects in list order.
  std::vector<BindRecord*> Objects(StandinInstance* in);

  // Textures made by the test: NEAREST, RGBA rows from the top (t = 0) down.
  GLuint MakeTexture(int width, int height, const std::vector<uint32_t>& rgba);
  GLuint SolidTexture(uint32_t rgba);
  // An ortho projection of 64 x 64 units over the window, and the camera as the model-view.
  void SetCamera(const Camera& camera);
  // Clears to the colour and runs "Render objects".
  void Render(StandinInstance* in, uint32_t clearRgba = 0xFF000000);

  StandinModule* paxtrel = nullptr;

 private:
  std::vector<GLuint> textures_;
};

// 0xAABBGGRR, the byte order of a pixel read back.
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}
uint32_t Packed(const Rgba& p);
