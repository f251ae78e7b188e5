// The sample scene: loads the modules from an application folder, plays a few frames in
// the stand-in host and writes the last drawn frame as a PNG.
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "app_folder.h"
#include "module.h"
#include "render_window/tessaro.h"
#include "runtime.h"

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
  StandinRuntime host;

  StandinInstance* window = host.CreateInstance(tessaro, WindowSettings(), 16, 16);
  StandinInstance* clear = host.CreateInstance(drevin, EditHeader{sizeof(EditHeader), 0, 1, 0, 0});

  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
  int frame = 0;
  host.OnEvent(window, kRedraw, [&] {
    // A colour that changes over the frames; the last one is the picture.
    uint32_t r = 40 + frame * 20, g = 90, b = 160;
    host.Action(clear, kSetClearColor, {}, int32_t(b << 16 | g << 8 | r));
    host.Action(clear, kClearColor);
    host.Action(clear, kClearDepth);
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
  host.DestroyInstance(clear);
  host.DestroyInstance(window);
  std::printf("scene: wrote %s\n", out);
  return 0;
}
