// Drevin against a real context: colours and depths set, cleared and read back.
#include <windows.h>

#include <GL/gl.h>

#include "drevin_aces.h"
#include "standin_gtest.h"

namespace {


// SetUp creates the instance but no context; tests that need one call Open() themselves, because
// one test checks the behaviour without it.
class BufferClear : public RenderWindowTest {
 protected:
  void SetUp() override {
    RenderWindowTest::SetUp();
    drevin = host->CreateInstance(Load("Drevin.hxo"), EditHeader{20, 0, 1, 0, 0});
  }
  StandinInstance* drevin = nullptr;
};

TEST_F(BufferClear, ColoursClearTheBufferAndReadBackUnchanged) {
  Open();
  struct Case {
    int32_t colour;
    Rgba pixel;
    int32_t readBack;
  };
  // The lowest byte is red, so 0x010203 gives the pixel 03 02 01. The last case needs its cast,
  // since 0xFF7F80FE does not fit a signed 32-bit value and would not compile inside the braces.
  const Case cases[] = {
      {0x12345678, {0x78, 0x56, 0x34, 0xFF}, 0x345678},  // bits 24-31 ignored
      {0x000000, {0, 0, 0, 0xFF}, 0},
      {0xFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFF},
      {0x0000FF, {0xFF, 0, 0, 0xFF}, 0x0000FF},  // red in the low byte
      {0x010203, {0x03, 0x02, 0x01, 0xFF}, 0x010203},
      {int32_t(0xFF7F80FE), {0xFE, 0x80, 0x7F, 0xFF}, 0x7F80FE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    host->Action(drevin, drevin_ace::kSetClearColor, {}, c.colour);
    host->Action(drevin, drevin_ace::kClearColorBuffer);
    EXPECT_EQ(ReadBackPixel(10, 10), c.pixel);
    AceResult r = host->Expression(drevin, drevin_ace::kClearColor);
    EXPECT_EQ(r.value, c.readBack);
    // The value alone would not show whether the expression answered with an integer or a float.
    EXPECT_FALSE(r.IsFloat());
  }
}

TEST_F(BufferClear, ColourSetElsewhereIsTruncatedPerComponent) {
  Open();
  glClearColor(0.5f, 0.5f, 0.5f, 0.25f);
  // 0.5 * 255 is 127.5, which is cut to 127 (0x7F); rounding would give 0x80. The alpha of 0.25
  // does not show up in the result.
  EXPECT_EQ(host->Expression(drevin, drevin_ace::kClearColor).value, 0x7F7F7F);
}

TEST_F(BufferClear, DepthIsReadAsAFloatParameterAndClearsTheDepthBuffer) {
  Open();
  // Turned off first, so that finding it on later proves the depth clear enabled it.
  glDisable(GL_DEPTH_TEST);
  host->Action(drevin, drevin_ace::kSetClearDepth, {HostParam::Float(0.25f)});
  // Exactly one parameter was asked for, and as a float.
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{kParamFloat});
  AceResult depth = host->Expression(drevin, drevin_ace::kClearDepth);
  EXPECT_TRUE(depth.IsFloat());
  EXPECT_EQ(depth.AsFloat(), 0.25f);

  host->Action(drevin, drevin_ace::kClearColorBuffer);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "a colour clear changes no capability";
  host->Action(drevin, drevin_ace::kClearDepthBuffer);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  // No stored depth can be -1, so a read that fails is noticed.
  GLfloat stored = -1;
  glReadBuffer(GL_BACK);
  glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &stored);
  // The tolerance suits a 24-bit depth buffer. With 16 bits the nearest value is 16384 / 65535,
  // about 0.0000038 off, and the check would fail.
  EXPECT_NEAR(stored, 0.25f, 1e-6);
}

TEST_F(BufferClear, WithoutAContextActionsDoNothingAndExpressionsGiveZero) {
  // With a context current, the zeros below would prove nothing about its absence.
  ASSERT_EQ(wglGetCurrentContext(), nullptr);
  host->Action(drevin, drevin_ace::kSetClearColor, {}, 0x123456);
  host->Action(drevin, drevin_ace::kSetClearDepth, {HostParam::Float(0.5f)});
  host->Action(drevin, drevin_ace::kClearColorBuffer);
  host->Action(drevin, drevin_ace::kClearDepthBuffer);
  EXPECT_EQ(host->Expression(drevin, drevin_ace::kClearColor).value, 0);
  AceResult depth = host->Expression(drevin, drevin_ace::kClearDepth);
  EXPECT_TRUE(depth.IsFloat());
  // OpenGL's initial clear depth is 1, so 0 is the answer for a missing context and not a default
  // read from one.
  EXPECT_EQ(depth.AsFloat(), 0.0f);
}

TEST_F(BufferClear, InstanceHasNoStateOfItsOwn) {
  Open();
  StandinInstance* second = host->CreateInstance(*drevin->module, EditHeader{20, 0, 1, 0, 0});
  host->Action(drevin, drevin_ace::kSetClearColor, {}, 0x00AA55);
  // The second instance reads what the first one set, because the value lives in the OpenGL
  // context.
  EXPECT_EQ(host->Expression(second, drevin_ace::kClearColor).value, 0x00AA55);
  EXPECT_EQ(drevin->module->Call("HandleRunObject", {Word(drevin->rd)}), 1u);
}

}  // namespace
