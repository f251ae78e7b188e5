// The sample scene: loads the modules from an application folder, plays a few frames in
// the stand-in host and writes the last drawn frame as a PNG. Two textures, one from the
// image bank and one from a PNG file, are drawn on quads by the scene itself.
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app_folder.h"
#include "hooks.h"
#include "module.h"
#include "render_window/tessaro.h"
#include "runtime.h"
#include "texture_bank/kolvane.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Tessaro's actions, conditions and expressions used here.
enum { kCreateWindow = 13 };
enum { kRedraw = 5, kCreateFailure = 4 };
// Drevin's.
enum { kSetClearColor = 0, kClearColor = 2, kClearDepth = 3 };
// Kolvane's.
enum { kKolvaneLoad = 4, kKolvaneHandleFromIndex = 0 };
// Merisk's.
enum { kMeriskLoadFile = 0, kMeriskHandle = 0, kMeriskOnLoaded = 0 };

constexpr uint16_t kCheckerImage = 1;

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

std::vector<uint8_t> KolvaneSettings() {
  KolvaneEditHead head{};
  head.header.editSize = sizeof head + sizeof(TextureEntry);
  head.header.editVersion = 2;
  head.textureCount = 1;
  TextureEntry e;
  std::memset(&e, 0, sizeof e);
  e.imageHandle = kCheckerImage;
  std::strcpy(e.name, "checker");
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(&head), reinterpret_cast<uint8_t*>(&head + 1));
  out.insert(out.end(), reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e + 1));
  return out;
}

// A textured quad in window pixels; the texture's first row is the top edge.
void DrawQuad(uint32_t texture, float x, float y, float size) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1), glVertex2f(x, y);
  glTexCoord2f(1, 1), glVertex2f(x + size, y);
  glTexCoord2f(1, 0), glVertex2f(x + size, y + size);
  glTexCoord2f(0, 0), glVertex2f(x, y + size);
  glEnd();
}

void DrawTextures(uint32_t bankTexture, uint32_t fileTexture) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  DrawQuad(bankTexture, 30, 50, 128);
  DrawQuad(fileTexture, 170, 50, 128);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

TessaroEditData WindowSettings() {
  TessaroEditData ed{};
  ed.header.editSize = sizeof ed;
  ed.header.editVersion = 1;
  ed.width = kWidth;
  ed.height = kHeight;
  ed.autoSwap = 1;
  ed.autoRedraw = 1;
  ed.doubleBuffer = kWantYes;
  ed.stereo = kWantNo;
  ed.colorBits = 32;
  ed.alphaBits = 8;
  ed.depthBits = 24;
  ed.stencilBits = 8;
  return ed;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "scene.png";
  AppFolder app;
  StandinModule tessaro(app.Install("Tessaro.hxo"));
  StandinModule drevin(app.Install("Drevin.hxo"));
  StandinModule kolvane(app.Install("Kolvane.hxo"));
  StandinModule merisk(app.Install("Merisk.hxo"));
  StandinRuntime host;
  // The game's own image file, beside it in its folder.
  std::string tileFile = app.path() + "tile.png";
  CopyFileA((ExecutableFolder() + "assets\\tile.png").c_str(), tileFile.c_str(), FALSE);
  PutCheckerImage(host);

  StandinInstance* window = host.CreateInstance(tessaro, WindowSettings(), 16, 16);
  StandinInstance* clear = host.CreateInstance(drevin, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});
  std::vector<uint8_t> bankSettings = KolvaneSettings();
  StandinInstance* bank = host.CreateInstance(kolvane, static_cast<const void*>(bankSettings.data()),
                                              bankSettings.size());
  StandinInstance* files = host.CreateInstance(merisk, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});
  uint32_t bankTexture = 0, fileTexture = 0;

  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
  int frame = 0;
  host.OnEvent(window, kRedraw, [&] {
    // A colour that changes over the frames; the last one is the picture.
    uint32_t r = 40 + frame * 20, g = 90, b = 160;
    host.Action(clear, kSetClearColor, {}, int32_t(b << 16 | g << 8 | r));
    host.Action(clear, kClearColor);
    host.Action(clear, kClearDepth);
    DrawTextures(bankTexture, fileTexture);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
  });
  bool failed = false;
  host.OnEvent(window, kCreateFailure, [&] { failed = true; });

  host.Action(window, kCreateWindow);
  if (failed) {
    std::fprintf(stderr, "scene: the render window could not be made\n");
    return 1;
  }
  // The textures are made in the window's context.
  host.Action(bank, kKolvaneLoad, {}, 0);
  bankTexture = uint32_t(host.Expression(bank, kKolvaneHandleFromIndex, {HostParam::Int(0)}).value);
  host.Action(files, kMeriskLoadFile,
              {HostParam::Text(tileFile), HostParam::Text("tile"), HostParam::Int(3),
               HostParam::Int(0), HostParam::Int(1)});
  fileTexture = uint32_t(host.Expression(files, kMeriskHandle, {HostParam::Text("tile")}).value);
  if (!bankTexture || !fileTexture || host.CountEvents(files, kMeriskOnLoaded) != 1) {
    std::fprintf(stderr, "scene: the textures could not be made\n");
    return 1;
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
  host.DestroyInstance(files);
  host.DestroyInstance(bank);
  host.DestroyInstance(clear);
  host.DestroyInstance(window);
  std::printf("scene: wrote %s\n", out);
  return 0;
}
