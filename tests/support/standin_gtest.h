// GoogleTest glue for the stand-in host: its contract failures become test failures, and
// a render window fixture gives tests a current OpenGL context.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "app_folder.h"
#include "checked_call.h"
#include "module.h"
#include "render_window/tessaro.h"
#include "runtime.h"
#include "tessaro_settings.h"

// Runs body with the stand-in's contract failures collected instead of failing the test.
std::vector<std::string> CaptureStandinFailures(const std::function<void()>& body);

// Settings of a Tessaro window for tests: double-buffered RGBA with depth and stencil.
inline TessaroEditData TestWindowSettings(int16_t width, int16_t height) {
  return TessaroSettings(width, height);
}

// One pixel of the current context's back buffer, as 0xAABBGGRR bytes R, G, B, A.
struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& p);
Rgba ReadBackPixel(int x, int y);

// An application folder with Tessaro loaded and, after Open, a window whose context is
// current. Other modules are loaded from the same folder with Load.
class RenderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the window (action "Create window") and checks that it exists.
  void Open(int16_t width = 64, int16_t height = 64);
  StandinModule& Load(const std::string& moduleName);

  std::unique_ptr<AppFolder> app;
  std::unique_ptr<StandinModule> tessaro;
  std::unique_ptr<StandinRuntime> host;
  StandinInstance* window = nullptr;

 private:
  std::vector<std::unique_ptr<StandinModule>> others_;
};
