// Creation failures a working system never produces, reached by replacing the Win32/WGL
// calls of window creation. The window core is linked into this program.
#include <windows.h>

#include <GL/gl.h>

#include <string>

#include "standin_gtest.h"
#include "tessaro_aces.h"
#include "window_api.h"

extern "C" {
// Declared here so that SetUp can take their addresses for its export table; linkage and calling
// convention must agree with the linked definitions.
int32_t __stdcall GetRunObjectInfos(int32_t, RunInfo*);
int32_t __stdcall GetRunObjectDataSize(int32_t, int32_t);
int32_t __stdcall CreateRunObject(TessaroRunData*, const TessaroEditData*, const CreationRecord*);
int32_t __stdcall DestroyRunObject(TessaroRunData*, int32_t);
int32_t __stdcall HandleRunObject(TessaroRunData*);
}

namespace {


// What the fakes saw, so a test can tell what creation released.
HWND gSeenWindow;
HDC gSeenDc;
// Stays null when creation stops before SpyContext runs or when a test replaces that spy, so null
// means there is no context to check.
HGLRC gSeenContext;

// Records the window although it fails, because it takes the place of SpyGetDC; otherwise the test
// could not check that the window was destroyed.
HDC WINAPI FailGetDC(HWND w) {
  gSeenWindow = w;
  return nullptr;
}
HDC WINAPI SpyGetDC(HWND w) {
  gSeenWindow = w;
  return gSeenDc = GetDC(w);
}
int WINAPI FailChoose(HDC, const PIXELFORMATDESCRIPTOR*) { return 0; }
BOOL WINAPI FailSet(HDC, int, const PIXELFORMATDESCRIPTOR*) { return FALSE; }
HGLRC WINAPI FailContext(HDC) { return nullptr; }
HGLRC WINAPI SpyContext(HDC dc) { return gSeenContext = wglCreateContext(dc); }
BOOL WINAPI FailMakeCurrent(HDC, HGLRC) { return FALSE; }
PROC WINAPI NoEntryPoints(LPCSTR) { return nullptr; }
// Ignores the name asked for and gives every query the same list, which has no swap control in it.
const unsigned char* WINAPI NoExtensions(unsigned int) {
  return reinterpret_cast<const unsigned char*>("GL_EXT_bgra GL_ARB_multitexture");
}
// The real call fills the descriptor and would overwrite a flag set earlier, so the stereo bit is
// added afterwards. Here pfd must not be null.
int WINAPI StereoAnyway(HDC dc, int f, UINT n, PIXELFORMATDESCRIPTOR* pfd) {
  int r = DescribePixelFormat(dc, f, n, pfd);
  pfd->dwFlags |= PFD_STEREO;
  return r;
}

class RenderWindowFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is global, so each test starts again from the real calls and lays its spies and
    // fakes over them.
    gWindowApi = RealWindowApi();
    gWindowApi.GetDC = SpyGetDC;
    gWindowApi.wglCreateContext = SpyContext;
    gSeenWindow = nullptr;
    gSeenDc = nullptr;
    gSeenContext = nullptr;
    // The exports are handed over by address instead of being loaded from a module file. The code
    // under test then shares this program's gWindowApi, and a replaced entry reaches it.
    module = std::make_unique<StandinModule>(
        "Tessaro (linked)",
        std::map<std::string, void*>{
            {"GetRunObjectInfos", reinterpret_cast<void*>(&GetRunObjectInfos)},
            {"GetRunObjectDataSize", reinterpret_cast<void*>(&GetRunObjectDataSize)},
            {"CreateRunObject", reinterpret_cast<void*>(&CreateRunObject)},
            {"DestroyRunObject", reinterpret_cast<void*>(&DestroyRunObject)},
            {"HandleRunObject", reinterpret_cast<void*>(&HandleRunObject)}});
    host = std::make_unique<StandinRuntime>();
  }
  void TearDown() override {
    // The runtime goes first, while the test's table is still in place; the module is left to the
    // fixture's destructor and so outlives it.
    host.reset();
    gWindowApi = RealWindowApi();
  }
  // Makes the instance but not its window, which waits for the create action. Tests can change run
  // data or fakes in between.
  StandinInstance* NewWindow() {
    return host->CreateInstance(*module, TestWindowSettings(32, 32));
  }
  std::unique_ptr<StandinModule> module;
  std::unique_ptr<StandinRuntime> host;
};

// One failed step of window creation: the fake that fails it, and what the game reads.
struct FailedStep {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* what;
  void (*fake)(WindowApi&);
  int32_t code;
  const char* text;
};
const FailedStep kFailedSteps[] = {
    {"GetDC", [](WindowApi& a) { a.GetDC = FailGetDC; }, 2, "Failed to get device context!"},
    {"ChoosePixelFormat", [](WindowApi& a) { a.ChoosePixelFormat = FailChoose; }, 3,
     "No matching pixel formats found!"},
    {"SetPixelFormat", [](WindowApi& a) { a.SetPixelFormat = FailSet; }, 4,
     "Failed to set pixel format!"},
    {"wglCreateContext", [](WindowApi& a) { a.wglCreateContext = FailContext; }, 5,
     "Could not create rendering context!"},
    {"wglMakeCurrent", [](WindowApi& a) { a.wglMakeCurrent = FailMakeCurrent; }, 5,
     "Could not create rendering context!"},
};

class EachFailedStep : public RenderWindowFailure,
                       public ::testing::WithParamInterface<FailedStep> {};

TEST_P(EachFailedStep, ReportsItsCodeAndReleasesWhatItMade) {
  const FailedStep& c = GetParam();
  // Runs after SetUp, so it overwrites just one entry of the table, possibly a spy, and the other
  // steps stay real.
  c.fake(gWindowApi);
  StandinInstance* in = NewWindow();
  auto* rd = in->As<TessaroRunData>();
  host->Action(in, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->CountEvents(in, tessaro_ace::kOnCreateFailure), 1);
  EXPECT_EQ(host->CountEvents(in, tessaro_ace::kOnCreateSuccess), 0);
  EXPECT_EQ(host->Expression(in, tessaro_ace::kError).value, c.code);
  EXPECT_STREQ(host->Expression(in, tessaro_ace::kErrorString).AsText(), c.text);
  EXPECT_EQ(rd->hwnd, nullptr);
  EXPECT_EQ(rd->hdc, nullptr);
  EXPECT_EQ(rd->hglrc, nullptr);
  EXPECT_EQ(rd->windowCount, 0u);
  // IsWindow is false for null too, so without this check the next one would pass even if no
  // window had been made.
  ASSERT_NE(gSeenWindow, nullptr);
  EXPECT_FALSE(IsWindow(gSeenWindow)) << "the window is destroyed";
  // Set only in the wglMakeCurrent row: the earlier steps stop before a context exists, and
  // FailContext replaces the spy.
  if (gSeenContext) {
    // Deleting a handle twice fails. A context that was still alive would be deleted here, return
    // TRUE and fail the test.
    EXPECT_FALSE(wglDeleteContext(gSeenContext)) << "the context was deleted already";
  }
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Creation, EachFailedStep, ::testing::ValuesIn(kFailedSteps),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(RenderWindowFailure, ContextFailureKeepsTheChosenFormat) {
  gWindowApi.wglCreateContext = FailContext;
  StandinInstance* in = NewWindow();
  auto* rd = in->As<TessaroRunData>();
  rd->colorBits = 1;  // a wish no format has exactly
  host->Action(in, tessaro_ace::kCreateWindow);
  EXPECT_EQ(rd->error, 5);
  // The description of the chosen format overwrites the wish before the context is made, and the
  // failure does not roll it back.
  EXPECT_GE(rd->colorBits, 16) << "the described format's bits, not the wish";
}

TEST_F(RenderWindowFailure, RetryAfterAFailureSucceeds) {
  gWindowApi.ChoosePixelFormat = FailChoose;
  StandinInstance* in = NewWindow();
  host->Action(in, tessaro_ace::kCreateWindow);
  gWindowApi = RealWindowApi();
  host->Action(in, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->CountEvents(in, tessaro_ace::kOnCreateSuccess), 1);
  EXPECT_NE(in->As<TessaroRunData>()->hwnd, nullptr);
  // A later success leaves the old code in place, so error tells of the last failure and not of
  // the window's present state.
  EXPECT_EQ(in->As<TessaroRunData>()->error, 3);
}

TEST_F(RenderWindowFailure, SwapControlNeedsTheExtensionAndBothEntryPoints) {
  StandinInstance* first = NewWindow();
  host->Action(first, tessaro_ace::kCreateWindow);
  ASSERT_EQ(host->Condition(first, tessaro_ace::kVSyncSupported), 1);

  // A later window whose driver names the extension but gives no entry points.
  gWindowApi.wglGetProcAddress = NoEntryPoints;
  StandinInstance* second = NewWindow();
  host->Action(second, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->Condition(second, tessaro_ace::kVSyncSupported), 0);
  host->Action(second, tessaro_ace::kEnableVSync);  // stored only

  // The real lookup returns before the next fake goes in, so for the third window the extension
  // list alone decides.
  gWindowApi.wglGetProcAddress = RealWindowApi().wglGetProcAddress;
  gWindowApi.glGetString = NoExtensions;
  StandinInstance* third = NewWindow();
  host->Action(third, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->Condition(third, tessaro_ace::kVSyncSupported), 0);

  // The first window's entry points survived both.
  wglMakeCurrent(HDC(first->As<TessaroRunData>()->hdc), HGLRC(first->As<TessaroRunData>()->hglrc));
  // Swap control acts on the current context, and each creation leaves its own one current. That
  // is why the first window's context was selected again just above.
  host->Action(first, tessaro_ace::kEnableVSync);
  EXPECT_EQ(host->Condition(first, tessaro_ace::kVSyncEnabled), 1);
  host->Action(first, tessaro_ace::kDisableVSync);
  EXPECT_EQ(host->Condition(first, tessaro_ace::kVSyncEnabled), 0);
}

TEST_F(RenderWindowFailure, StereoNotWishedButChosenReadsBackAsChosen) {
  gWindowApi.DescribePixelFormat = StereoAnyway;
  StandinInstance* in = NewWindow();
  auto* rd = in->As<TessaroRunData>();
  rd->stereo = kWantNo;
  host->Action(in, tessaro_ace::kCreateWindow);
  ASSERT_NE(rd->hwnd, nullptr);
  // The wish was no, but the described format carries the stereo flag, and the field takes what
  // was chosen.
  EXPECT_EQ(rd->stereo, kWantYes);
}

}  // namespace
