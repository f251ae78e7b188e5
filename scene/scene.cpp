// The sample scene: loads the modules from an application folder, plays a few frames in
// the stand-in host and writes the last drawn frame as a PNG. Paxtrel draws, under a
// turning camera, a ring of animated markers of four directions whose textures come from
// the image bank, glowing additive tiles from a PNG file, and a keyed checker board.
#include <windows.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "app_folder.h"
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

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "scene.png";
  AppFolder app;
  StandinModule tessaro(app.Install("Tessaro.hxo"));
  StandinModule drevin(app.Install("Drevin.hxo"));
  StandinModule kolvane(app.Install("Kolvane.hxo"));
  StandinModule merisk(app.Install("Merisk.hxo"));
  StandinModule paxtrel(app.Install("Paxtrel.hxo"));
  StandinRuntime host;
  // The game's own image file, beside it in its folder.
  std::string tileFile = app.path() + "tile.png";
  CopyFileA((ExecutableFolder() + "assets\\tile.png").c_str(), tileFile.c_str(), FALSE);
  PutCheckerImage(host);
  PutMarkerImages(host);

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
  host.OnEvent(window, tessaro_ace::kOnRedraw, [&] {
    host.Action(clear, drevin_ace::kSetClearColor, {}, int32_t(110 << 16 | 58 << 8 | 36));
    host.Action(clear, drevin_ace::kClearColorBuffer);
    host.Action(clear, drevin_ace::kClearDepthBuffer);
    SetCamera(25.0f + 9.0f * float(frame));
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
  newSprite("marker", kMarkerDirections, kMarkerFrames, 12, 12, 6, 12,
            [&](int32_t cell) { return bankHandle(1 + cell); });
  newSprite("board", 1, 1, 24, 24, 12, 24, [&](int32_t) { return bankHandle(0); });
  newSprite("tile", 1, 1, 8, 8, 4, 4, [&](int32_t) { return fileTexture; });

  auto add = [&](const char* sprite, float x, float y, float z) {
    host.Action(sprites, paxtrel_ace::kAddObject, {}, int32_t(intptr_t(sprite)));
    host.Action(sprites, paxtrel_ace::kSetX, {HostParam::Float(x)});
    host.Action(sprites, paxtrel_ace::kSetY, {HostParam::Float(y)});
    host.Action(sprites, paxtrel_ace::kSetZ, {HostParam::Float(z)});
  };
  add("board", 0, 0, 0);
  // A ring of markers facing outwards, each seen from the side the camera is on; their
  // eyes blink, half of them out of step.
  const float pi = 3.14159265f;
  for (int i = 0; i < 10; ++i) {
    float a = 2 * pi * float(i) / 10;
    add("marker", 38 * std::sin(a), 0, 38 * std::cos(a));
    host.Action(sprites, paxtrel_ace::kSetAngle, {HostParam::Float(a * 180 / pi)});
    host.Action(sprites, paxtrel_ace::kSetFrame, {HostParam::Float(float(i % 2))});
    host.Action(sprites, paxtrel_ace::kStartAnimation, {HostParam::Float(-1), HostParam::Float(-1),
                                           HostParam::Float(0.5f), HostParam::Int(-1)});
  }
  // Tiles on posts outside the ring, and glowing ones floating over it.
  for (int i = 0; i < 6; ++i) {
    float a = 2 * pi * (float(i) + 0.5f) / 6;
    add("tile", 58 * std::sin(a), 4, 58 * std::cos(a));
    host.Action(sprites, paxtrel_ace::kSetUniformScale, {HostParam::Float(1.5f)});
    add("tile", 30 * std::sin(a), 20, 30 * std::cos(a));
    host.Action(sprites, paxtrel_ace::kBlendAdditive);
    host.Action(sprites, paxtrel_ace::kSetTransparency, {HostParam::Float(0.7f)});
  }
  for (frame = 0; frame < 5; ++frame) host.RunFrame();

  // OpenGL's rows start at the bottom.
  std::vector<uint8_t> flipped(picture.size());
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(&picture[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4,
                &flipped[size_t(y) * kWidth * 4]);
  if (!stbi_write_png(out, kWidth, kHeight, 4, flipped.data(), kWidth * 4)) {
    std::fprintf(stderr, "scene: cannot write %s\n", out);
    return 1;
  }
  host.DestroyInstance(sprites);
  host.DestroyInstance(files);
  host.DestroyInstance(bank);
  host.DestroyInstance(clear);
  host.DestroyInstance(window);
  std::printf("scene: wrote %s\n", out);
  return 0;
}
