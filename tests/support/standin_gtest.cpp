#include "standin_gtest.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdio>
#include <ostream>

#include "checked_call.h"
#include "tessaro_aces.h"

static void FailTest(const std::string& message) { ADD_FAILURE() << "stand-in host: " << message; }

// The handler is a plain function with no state of its own, so it finds its list here. Non-null
// only while CaptureStandinFailures runs.
static std::vector<std::string>* gCaptured = nullptr;
static void Capture(const std::string& message) { gCaptured->push_back(message); }

std::vector<std::string> CaptureStandinFailures(const std::function<void()>& body) {
  std::vector<std::string> captured;
  gCaptured = &captured;
  SetStandinFailHandler(Capture);
  body();
  // FailTest goes back in before the pointer is cleared, so Capture cannot be called with a null
  // list.
  SetStandinFailHandler(FailTest);
  gCaptured = nullptr;
  return captured;
}

// A program whose tests passed with some skipped says so on a line of its own, which CTest
// reads (SKIP_REGULAR_EXPRESSION) to report the program skipped rather than passed.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  SetStandinFailHandler(FailTest);
  int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  // Only a passing run is reported as skipped; a failing one keeps its failure whatever it
  // skipped.
  if (result == 0 && run.skipped_test_count() > 0)
    std::printf("hx-skipped: %d of %d tests\n", run.skipped_test_count(), run.total_test_count());
  return result;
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
  // Modules go after the instances made from them, and the folder they were installed in goes
  // last.
  others_.clear();
  tessaro.reset();
  app.reset();
}

void RenderWindowTest::Open(int16_t width, int16_t height) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(width, height), 0, 0);
  ASSERT_NE(window, nullptr);
  host->Action(window, tessaro_ace::kCreateWindow);
  ASSERT_NE(window->As<TessaroRunData>()->hwnd, nullptr) << "no render window";
  ASSERT_NE(wglGetCurrentContext(), nullptr);
}

StandinModule& RenderWindowTest::Load(const std::string& moduleName) {
  others_.push_back(std::make_unique<StandinModule>(app->Install(moduleName)));
  return *others_.back();
}
