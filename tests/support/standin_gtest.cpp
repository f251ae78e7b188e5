#include "standin_gtest.h"

#include <windows.h>

#include <GL/gl.h>

#include <ostream>

#include "checked_call.h"

static void FailTest(const std::string& message) { ADD_FAILURE() << "stand-in host: " << message; }

static std::vector<std::string>* gCaptured = nullptr;
static void Capture(const std::string& message) { gCaptured->push_back(message); }

std::vector<std::string> CaptureStandinFailures(const std::function<void()>& body) {
  std::vector<std::string> captured;
  gCaptured = &captured;
  SetStandinFailHandler(Capture);
  body();
  SetStandinFailHandler(FailTest);
  gCaptured = nullptr;
  return captured;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  SetStandinFailHandler(FailTest);
  return RUN_ALL_TESTS();
}

std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a)
            << ")";
}

Rgba ReadBackPixel(int x, int y) {
  Rgba p{0, 0, 0, 0};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
  return p;
}

void RenderWindowTest::SetUp() {
  app = std::make_unique<AppFolder>();
  tessaro = std::make_unique<StandinModule>(app->Install("Tessaro.hxo"));
  host = std::make_unique<StandinRuntime>();
}

void RenderWindowTest::TearDown() {
  host.reset();  // destroys the instances first
  others_.clear();
  tessaro.reset();
  app.reset();
}

void RenderWindowTest::Open(int16_t width, int16_t height) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(width, height), 0, 0);
  ASSERT_NE(window, nullptr);
  host->Action(window, 13);  // "Create window"
  ASSERT_NE(window->As<TessaroRunData>()->hwnd, nullptr) << "no render window";
  ASSERT_NE(wglGetCurrentContext(), nullptr);
}

StandinModule& RenderWindowTest::Load(const std::string& moduleName) {
  others_.push_back(std::make_unique<StandinModule>(app->Install(moduleName)));
  return *others_.back();
}
