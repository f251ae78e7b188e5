// The sample scene: loads the six modules from an application folder and plays a game in
// the stand-in host. Quorvel's record is made through its editor exports, as a user would
// (automatic update on, a time step of 1/60); its world drops boxes, spheres, a compound
// a multi-sphere and a GImpact cube from staggered heights onto a static plane and a ramp
// loaded from an OBJ file, and every body carries a Paxtrel object: animated markers of four directions whose textures come from the image
// bank, crates from a PNG file, and the keyed checker board on the plane. A ray cast down
// every frame picks a body, whose object turns half transparent. Pictures of
// frames 1, 20, 40, 80 and 160 are written as PNG files, the last one also as the main
// picture. The scene fails when a body does not fall, ends below the plane, when the ray
// never picks one, or when "World - Reset" leaves an object behind.
#include <windows.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app_folder.h"
#include "checked_call.h"
#include "physics/edit_data.h"
#include "property_value_calls.h"
#include "quorvel_aces.h"
#include "hooks.h"
#include "module.h"
#include "render_window/tessaro.h"
#include "drevin_aces.h"
#include "kolvane_aces.h"
#include "merisk_aces.h"
#include "paxtrel_aces.h"
#include "tessaro_aces.h"
#include "runtime.h"
#include "tessaro_settings.h"
#include "sprites3d/paxtrel.h"
#include "texture_bank/kolvane.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

constexpr uint16_t kCheckerImage = 1;
// Marker images: direction d, frame f is image kMarkerImages + 2 d + f.
constexpr uint16_t kMarkerImages = 10;
constexpr int kMarkerDirections = 4, kMarkerFrames = 2;

// A bank image: a blue and yellow checker inside a pure red frame, red being the image's
// transparent colour.
void PutCheckerImage(StandinRuntime& host) {
  const int n = 16;
  std::vector<uint8_t> bgra(size_t(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &bgra[(size_t(y) * n + x) * 4];
      bool frame = x == 0 || y == 0 || x == n - 1 || y == n - 1;
      bool light = ((x / 3) + (y / 3)) % 2 == 0;
      uint32_t rgb = frame ? 0xFF0000 : light ? 0xF0D040 : 0x2050C0;
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0;
    }
  HxStandinBankPut(host.runHeader()->applicationId, kCheckerImage, n, n, bgra.data(), nullptr,
                   0xFF0000);
}

// A marker seen from one of four sides: a disc in the side's colour with a white eye that
// blinks between the two frames, on magenta, the images' transparent colour.
void PutMarkerImages(StandinRuntime& host) {
  const int n = 24;
  const uint32_t sides[kMarkerDirections] = {0xE04030, 0x40C060, 0x3070E0, 0xE0C030};
  for (int d = 0; d < kMarkerDirections; ++d)
    for (int f = 0; f < kMarkerFrames; ++f) {
      std::vector<uint8_t> bgra(size_t(n) * n * 4);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          float dx = x - 11.5f, dy = y - 11.5f;
          bool disc = dx * dx + dy * dy < 11.5f * 11.5f;
          bool eye = std::fabs(dx - (d == 1 ? 4 : d == 3 ? -4 : 0)) < 3 &&
                     std::fabs(dy + 3) < (f == 0 ? 3 : 1);
          uint32_t rgb = !disc ? 0xFF00FF : eye ? 0xFFFFFF : sides[d];
          uint8_t* p = &bgra[(size_t(y) * n + x) * 4];
          p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0;
        }
      HxStandinBankPut(host.runHeader()->applicationId, uint16_t(kMarkerImages + 2 * d + f), n, n,
                       bgra.data(), nullptr, 0xFF00FF);
    }
}

// The checker first, then the markers in grid order.
std::vector<uint8_t> KolvaneSettings() {
  std::vector<TextureEntry> entries(1 + kMarkerDirections * kMarkerFrames);
  for (size_t i = 0; i < entries.size(); ++i) {
    TextureEntry& e = entries[i];
    std::memset(&e, 0, sizeof e);
    e.imageHandle = uint16_t(i == 0 ? kCheckerImage : kMarkerImages + i - 1);
    std::snprintf(e.name, sizeof e.name, i == 0 ? "checker" : "marker%zu", i - 1);
  }
  KolvaneEditHead head{};
  head.header.editSize = uint32_t(sizeof head + entries.size() * sizeof(TextureEntry));
  head.header.editVersion = 2;
  head.textureCount = uint32_t(entries.size());
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(&head), reinterpret_cast<uint8_t*>(&head + 1));
  out.insert(out.end(), reinterpret_cast<uint8_t*>(entries.data()),
             reinterpret_cast<uint8_t*>(entries.data() + entries.size()));
  return out;
}

// Quorvel's record as the editor leaves it: the defaults of CreateObject, then the time step
// and automatic update set on the property sheet.
bool QuorvelSettings(StandinModule& quorvel, StandinRuntime& host, QuorvelEditData& record) {
  std::memset(&record, 0, sizeof record);
  record.header.editSize = sizeof record;  // the host's header
  HostServices* services = host.services();
  if (quorvel.Call("CreateObject", {Word(services), 0, Word(&record)}) != 0) return false;
  CPropValue* step = StandinFloatValue(1.0f / 60);
  if (!step) return false;
  quorvel.Call("SetPropValue", {Word(services), Word(&record), kPropTimeStep, Word(step)});
  ReleasePropValue(step);
  quorvel.Call("SetPropCheck", {Word(services), Word(&record), kPropAutoUpdate, 1});
  return record.autoUpdate == 1 && record.timeStep == 1.0f / 60;
}

// A perspective camera looking down at the ring, turned about the vertical axis.
void SetCamera(float yaw) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.1333, 0.1333, -0.1, 0.1, 0.25, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, -12, -150);
  glRotatef(24, 1, 0, 0);
  glRotatef(yaw, 0, 1, 0);
}

// Rows start at the bottom in OpenGL and at the top in PNG files.
bool WritePicture(const std::string& path, const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> flipped(picture.size());
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(&picture[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4,
                &flipped[size_t(y) * kWidth * 4]);
  if (!stbi_write_png(path.c_str(), kWidth, kHeight, 4, flipped.data(), kWidth * 4)) {
    std::fprintf(stderr, "scene: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The folder of a path (with its separator), or "" for a bare file name.
std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "scene.png";
  const std::string framesFolder = FolderOf(out) + "scene-frames\\";
  CreateDirectoryA(framesFolder.c_str(), nullptr);
  AppFolder app;
  StandinModule tessaro(app.Install("Tessaro.hxo"));
  StandinModule drevin(app.Install("Drevin.hxo"));
  StandinModule kolvane(app.Install("Kolvane.hxo"));
  StandinModule merisk(app.Install("Merisk.hxo"));
  StandinModule paxtrel(app.Install("Paxtrel.hxo"));
  StandinModule quorvel(app.Install("Quorvel.hxo"));
  StandinRuntime host;
  quorvel.Call("Initialize", {Word(host.services()), 0});
  // The game's own image file, beside it in its folder.
  std::string tileFile = app.path() + "tile.png";
  CopyFileA((ExecutableFolder() + "assets\\tile.png").c_str(), tileFile.c_str(), FALSE);
  PutCheckerImage(host);
  PutMarkerImages(host);

  QuorvelEditData physicsSettings;
  if (!QuorvelSettings(quorvel, host, physicsSettings)) {
    std::fprintf(stderr, "scene: Quorvel's editor did not make its record\n");
    return 1;
  }
  // The world steps before the window draws in every host frame.
  StandinInstance* physics = host.CreateInstance(quorvel, physicsSettings);
  StandinInstance* window =
      host.CreateInstance(tessaro, TessaroSettings(kWidth, kHeight), 16, 16);
  StandinInstance* clear = host.CreateInstance(drevin, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});
  std::vector<uint8_t> bankSettings = KolvaneSettings();
  StandinInstance* bank = host.CreateInstance(kolvane, static_cast<const void*>(bankSettings.data()),
                                              bankSettings.size());
  StandinInstance* files = host.CreateInstance(merisk, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});
  PaxtrelEditData spriteSettings{};
  spriteSettings.header.editSize = sizeof spriteSettings;
  spriteSettings.header.editVersion = 1;
  spriteSettings.depthSorting = 1;
  StandinInstance* sprites = host.CreateInstance(paxtrel, spriteSettings);

  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
  int frame = 0;
  std::function<void()> pick;  // the per-frame ray, set once the bodies exist
  host.OnEvent(window, tessaro_ace::kOnRedraw, [&] {
    if (pick) pick();
    host.Action(clear, drevin_ace::kSetClearColor, {}, int32_t(110 << 16 | 58 << 8 | 36));
    host.Action(clear, drevin_ace::kClearColorBuffer);
    host.Action(clear, drevin_ace::kClearDepthBuffer);
    SetCamera(25.0f + 0.5f * float(frame));
    host.Action(sprites, paxtrel_ace::kRender);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
  });
  bool failed = false;
  host.OnEvent(window, tessaro_ace::kOnCreateFailure, [&] { failed = true; });

  host.Action(window, tessaro_ace::kCreateWindow);
  if (failed) {
    std::fprintf(stderr, "scene: the render window could not be made\n");
    return 1;
  }
  // The textures are made in the window's context.
  host.Action(bank, kolvane_ace::kLoadAll);
  host.Action(files, merisk_ace::kLoadFile,
              {HostParam::Text(tileFile), HostParam::Text("tile"), HostParam::Int(3),
               HostParam::Int(0), HostParam::Int(1)});
  uint32_t fileTexture =
      uint32_t(host.Expression(files, merisk_ace::kHandle, {HostParam::Text("tile")}).value);
  if (!fileTexture || host.CountEvents(files, merisk_ace::kOnLoaded) != 1) {
    std::fprintf(stderr, "scene: the textures could not be made\n");
    return 1;
  }

  // Each sprite's texture requests are answered with handles of the texture objects.
  std::function<uint32_t(int32_t)> answer;
  host.OnEvent(sprites, paxtrel_ace::kOnTextureRequest, [&] {
    int32_t cell = host.Expression(sprites, paxtrel_ace::kRequestedTexture).value;
    host.Action(sprites, paxtrel_ace::kPassTexture, {}, int32_t(answer(cell)));
  });
  auto newSprite = [&](const char* name, int directions, int frames, float width, float height,
                       float hotspotX, float hotspotY, std::function<uint32_t(int32_t)> handle) {
    answer = std::move(handle);
    host.Action(sprites, paxtrel_ace::kNewSprite,
                {HostParam::Text(name), HostParam::Int(directions), HostParam::Int(frames),
                 HostParam::Float(width), HostParam::Float(height), HostParam::Float(hotspotX),
                 HostParam::Float(hotspotY)});
  };
  auto bankHandle = [&](int32_t index) {
    return uint32_t(host.Expression(bank, kolvane_ace::kHandleFromIndex, {HostParam::Int(index)}).value);
  };
  // Sprites centred on their bodies; the board stands on the plane.
  newSprite("marker", kMarkerDirections, kMarkerFrames, 8, 8, 4, 4,
            [&](int32_t cell) { return bankHandle(1 + cell); });
  newSprite("board", 1, 1, 24, 24, 12, 24, [&](int32_t) { return bankHandle(0); });
  newSprite("crate", 1, 1, 8, 8, 4, 4, [&](int32_t) { return fileTexture; });
  newSprite("pair", 1, 1, 14, 7, 7, 3.5f, [&](int32_t) { return fileTexture; });

  // --- the physics -------------------------------------------------------------------------
  using namespace quorvel_ace;
  auto act = [&](int32_t n, std::vector<HostParam> p = {}) { host.Action(physics, n, std::move(p)); };
  auto lastShape = [&] { return host.Expression(physics, expression::ShapesLastCreatedID).value; };
  auto F = [](float v) { return HostParam::Float(v); };
  auto I = [](int32_t v) { return HostParam::Int(v); };
  act(action::ShapeNewStaticPlane, {F(0), F(1), F(0), F(0)});
  const int32_t plane = lastShape();
  act(action::ShapeNewSphere, {F(4)});
  const int32_t ball = lastShape();
  act(action::ShapeNewBox, {F(4), F(4), F(4)});
  const int32_t crate = lastShape();
  act(action::ShapeNewBox, {F(3.5f), F(3.5f), F(3.5f)});
  const int32_t half = lastShape();
  act(action::ShapeNewCompound);
  const int32_t pair = lastShape();
  act(action::ShapeCompoundAddChild, {I(half), F(-3.5f), F(0), F(0), F(0), F(0), F(0)});
  act(action::ShapeCompoundAddChild, {I(half), F(3.5f), F(0), F(0), F(0), F(0), F(0)});
  act(action::ShapeMultiSphereBegin, {I(2)});
  act(action::ShapeMultiSphereAdd, {F(0), F(2), F(0), F(3)});
  act(action::ShapeMultiSphereAdd, {F(0), F(-2), F(0), F(3)});
  act(action::ShapeMultiSphereEnd);
  const int32_t capsule = lastShape();

  // A ramp from an OBJ file the game carries, and a GImpact cube built triangle by triangle.
  const std::string rampFile = app.WriteFile("ramp.obj",
                                             "# a ramp rising towards +x\n"
                                             "v -12 0 -12\nv 12 12 -12\nv 12 12 12\nv -12 0 12\n"
                                             "f 1 2 3\nf 1 3 4\n");
  act(action::ShapeTriangleMeshLoadOBJ, {HostParam::Text(rampFile)});
  const int32_t ramp = lastShape();
  act(action::ShapeGImpactMeshBegin);
  {
    const float h = 3;
    const float corner[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // Two triangles per face, wound outwards.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    for (const auto& f : faces) {
      std::vector<HostParam> p;
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) p.push_back(F(corner[f[k]][c]));
      act(action::ShapeGImpactMeshAddTriangle, std::move(p));
    }
  }
  act(action::ShapeGImpactMeshEnd);
  const int32_t gimpactCube = lastShape();
  if (ramp < 0 || gimpactCube <= ramp) {
    std::fprintf(stderr, "scene: the mesh shapes could not be made\n");
    return 1;
  }

  // A body, and a Paxtrel object of the sprite linked to it by the object's id.
  struct Linked {
    int32_t body;
    int32_t object;
    float startY;
  };
  std::vector<Linked> linked;
  auto body = [&](int32_t shape, const char* sprite, float x, float y, float z, float mass,
                  float yaw, float pitch, float roll) {
    act(action::BodyNew, {I(shape), F(x), F(y), F(z), F(yaw), F(pitch), F(roll), F(mass),
                          F(0.6f), F(0.2f)});
    int32_t id = host.Expression(physics, expression::BodyLastCreatedID).value;
    host.Action(sprites, paxtrel_ace::kAddObject, {}, int32_t(intptr_t(sprite)));
    int32_t object = host.Expression(sprites, paxtrel_ace::kObjectId).value;
    act(action::BodyLinkBodyWithObject, {I(id), I(object)});
    linked.push_back({id, object, y});
    return id;
  };
  body(plane, "board", 0, 0, 0, 0, 0, 0, 0);
  const float pi = 3.14159265f;
  for (int i = 0; i < 10; ++i) {  // a ring of markers, dropped one after the other
    float a = 2 * pi * float(i) / 10;
    body(ball, "marker", 34 * std::sin(a), 14 + 3.0f * float(i), 34 * std::cos(a), 1,
         a * 180 / pi, 0, 0);
    host.Action(sprites, paxtrel_ace::kSetFrame, {HostParam::Float(float(i % 2))});
    host.Action(sprites, paxtrel_ace::kStartAnimation, {HostParam::Float(-1), HostParam::Float(-1),
                                                       HostParam::Float(0.5f), HostParam::Int(-1)});
  }
  for (int i = 0; i < 6; ++i) {  // crates, tumbling as they fall
    float a = 2 * pi * (float(i) + 0.5f) / 6;
    body(crate, "crate", 18 * std::sin(a), 20 + 4.0f * float(i), 18 * std::cos(a), 2,
         15.0f * float(i), 30, 10.0f * float(i));
  }
  body(crate, "crate", 1, 12, 0, 2, 0, 0, 0);  // a stack on the board
  body(crate, "crate", 0, 24, 1, 2, 45, 0, 0);
  body(pair, "pair", 0, 38, -26, 3, 20, 0, 35);
  body(capsule, "marker", 10, 40, -10, 1.5f, 0, 0, 60);
  body(ramp, "board", 32, 0, 0, 0, 0, 0, 0);  // static, with a board at its foot
  body(gimpactCube, "crate", -20, 30, 20, 2, 30, 20, 10);

  // --- the frames ----------------------------------------------------------------------------
  auto objectY = [&](int32_t object) {
    host.Action(sprites, paxtrel_ace::kSelectObject, {}, object);
    return host.Expression(sprites, paxtrel_ace::kY).AsFloat();
  };
  auto setTransparency = [&](int32_t object, float alpha) {
    host.Action(sprites, paxtrel_ace::kSelectObject, {}, object);
    host.Action(sprites, paxtrel_ace::kSetTransparency, {HostParam::Float(alpha)});
  };
  // Every frame a ray comes down over the circle of the crates; the body it hits first shows
  // half transparent until the ray hits another.
  int32_t picked = -1;  // index into linked
  int picks = 0;
  pick = [&] {
    float a = 0.05f * float(frame);
    float x = 18 * std::sin(a), z = 18 * std::cos(a);
    act(action::RayCastSingleTo, {F(x), F(80), F(z), F(x), F(-10), F(z)});
    int32_t hit = host.Expression(physics, expression::RayBodyID).value;
    int32_t now = -1;
    for (size_t i = 1; i < linked.size(); ++i)  // not the plane
      if (linked[i].body == hit) now = int32_t(i);
    if (now == picked) return;
    if (picked >= 0) setTransparency(linked[size_t(picked)].object, 1.0f);
    if (now >= 0) {
      setTransparency(linked[size_t(now)].object, 0.5f);
      ++picks;
    }
    picked = now;
  };
  const int kPictures[] = {1, 20, 40, 80, 160};
  std::vector<float> firstY(linked.size()), secondY(linked.size());
  for (frame = 1; frame <= 160; ++frame) {
    host.RunFrame();
    if (std::find(std::begin(kPictures), std::end(kPictures), frame) == std::end(kPictures)) continue;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", frame);
    if (!WritePicture(framesFolder + name, picture)) return 1;
    for (size_t i = 0; i < linked.size(); ++i) {
      if (frame == kPictures[0]) firstY[i] = objectY(linked[i].object);
      if (frame == kPictures[1]) secondY[i] = objectY(linked[i].object);
    }
  }
  if (!WritePicture(out, picture)) return 1;

  int faults = 0;
  for (size_t i = 1; i < linked.size(); ++i) {  // the board's plane does not move
    if (linked[i].startY == 0) continue;  // nor does the ramp
    float y = objectY(linked[i].object);
    if (!(secondY[i] < firstY[i])) {
      std::fprintf(stderr, "scene: body %d did not fall (y %g, then %g)\n", int(linked[i].body),
                   firstY[i], secondY[i]);
      ++faults;
    }
    if (!(y > 0)) {
      std::fprintf(stderr, "scene: body %d ended below the plane (y %g)\n", int(linked[i].body), y);
      ++faults;
    }
  }
  if (picks == 0) {
    std::fprintf(stderr, "scene: the ray never picked a body\n");
    ++faults;
  }
  pick = nullptr;
  act(action::WorldReset);
  int32_t left = host.Expression(sprites, paxtrel_ace::kNumObjects).value;
  if (left != 0) {
    std::fprintf(stderr, "scene: \"World - Reset\" left %d objects\n", int(left));
    ++faults;
  }
  host.DestroyInstance(sprites);
  host.DestroyInstance(files);
  host.DestroyInstance(bank);
  host.DestroyInstance(clear);
  host.DestroyInstance(window);
  host.DestroyInstance(physics);
  if (faults) return 1;
  std::printf("scene: wrote %s and the frames in %s\n", out.c_str(), framesFolder.c_str());
  return 0;
}
