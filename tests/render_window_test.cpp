// Tessaro as the host loads it: the road of a drawn frame, draw requests from the window
// system, creation failures, settings and geometry.
#include <windows.h>

#include <GL/gl.h>

#include <cstring>

#include "drevin_aces.h"
#include "standin_gtest.h"
#include "tessaro_aces.h"

namespace {


// A view into the instance's own run data, so it is valid only as long as the instance lives.
TessaroRunData* Data(StandinInstance* in) { return in->As<TessaroRunData>(); }

// The host's parameter record of a choice ("yes", "no", "either") holds it at byte 6.
struct ChoiceRecord {
  uint8_t bytes[8];
  explicit ChoiceRecord(uint8_t choice) {
    std::memset(bytes, 0, sizeof bytes);
    // The other bytes stay zero, so a choice read from a wrong offset would come out as 0.
    bytes[6] = choice;
  }
  // Action parameters are 32-bit integers, so the pointer travels as one. This needs a 32-bit
  // process, and the record must live until the action returns.
  int32_t address() const { return int32_t(intptr_t(bytes)); }
};

class RenderWindow : public RenderWindowTest {};

// Drevin does the clearing inside Tessaro's redraw event, and the pixel and depth are read back
// there too. The test first calls the exports one at a time, then lets the host run a whole frame.
TEST_F(RenderWindow, OneDrawnFrameClearsToTheGamesColourAndDepth) {
  StandinModule& drevinModule = Load("Drevin.hxo");
  StandinInstance* drevin = host->CreateInstance(drevinModule, EditHeader{20, 0, 1, 0, 0});
  Open(64, 48);
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnCreateSuccess), 1);
  EXPECT_EQ(Data(window)->windowCount, 1u);
  EXPECT_EQ(window->rd->windowListOffset, 188u);

  Rgba seen{};
  // Depth values lie between 0 and 1, so -1 shows that the handler did not read one.
  GLfloat depth = -1;
  host->OnEvent(window, tessaro_ace::kOnRedraw, [&] {
    // The lowest byte is red: 0x204060 gives red 0x60, green 0x40 and blue 0x20, which is the
    // order expected below.
    host->Action(drevin, drevin_ace::kSetClearColor, {}, 0x204060);
    // OpenGL clears with the values set at that moment, so both must be set before the two clear
    // actions.
    host->Action(drevin, drevin_ace::kSetClearDepth, {HostParam::Float(0.75f)});
    host->Action(drevin, drevin_ace::kClearColorBuffer);
    host->Action(drevin, drevin_ace::kClearDepthBuffer);
    seen = ReadBackPixel(32, 24);  // before the swap, from the back buffer
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  });

  // With automatic redraw on, the answer 2 asks the host to display the object; the drawing
  // happens in DisplayRunObject. With it off, the answer further down is 0.
  EXPECT_EQ(window->module->Call("HandleRunObject", {Word(window->rd)}), 2u);
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnRedraw), 0) << "HandleRunObject itself draws nothing";
  window->module->Call("DisplayRunObject", {Word(window->rd)});
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnRedraw), 1);
  EXPECT_EQ(seen, (Rgba{0x60, 0x40, 0x20, 0xFF}));
  // The tolerance asks for more than 16 depth bits. There 0.75 * 65535 = 49151.25 is stored as
  // 49151, which is off by about 0.0000038; a 24-bit step is about 0.00000006.
  EXPECT_NEAR(depth, 0.75f, 1e-6);

  host->RunFrame();  // the window system may ask for more redraws while pumping
  // The number of redraws in a pumped frame is not fixed, so it is taken as the base for the exact
  // check of the forced one.
  int afterFrame = host->CountEvents(window, tessaro_ace::kOnRedraw);
  EXPECT_GE(afterFrame, 2);
  host->Action(window, tessaro_ace::kDisableAutoRedraw);
  EXPECT_EQ(window->module->Call("HandleRunObject", {Word(window->rd)}), 0u);
  host->Action(window, tessaro_ace::kForceRedraw);
  // A forced redraw raises its event at once, exactly one time, although automatic redraw is off.
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnRedraw), afterFrame + 1);
}

TEST_F(RenderWindow, VSyncIsSwitchedInTheDriver) {
  Open();
  ASSERT_EQ(host->Condition(window, tessaro_ace::kVSyncSupported), 1) << "the driver offers swap control";
  host->Action(window, tessaro_ace::kEnableVSync);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kVSyncEnabled), 1);
  host->Action(window, tessaro_ace::kDisableVSync);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kVSyncEnabled), 0);
  // The condition asks about the state in use, while this field is the stored setting; both must
  // be off.
  EXPECT_EQ(Data(window)->vsync, 0u);
}

TEST_F(RenderWindow, VSyncWishedBeforeCreationIsAppliedByIt) {
  TessaroEditData settings = TestWindowSettings(32, 32);
  // The instance is made without Open, because the wish has to be stored before the create action
  // runs.
  window = host->CreateInstance(*tessaro, settings);
  host->Action(window, tessaro_ace::kEnableVSync);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kVSyncEnabled), 0) << "no window yet";
  host->Action(window, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kVSyncEnabled), 1);
}

TEST_F(RenderWindow, DrawItemOfItsOwnWindowRedraws) {
  Open();
  auto* hwnd = HWND(Data(window)->hwnd);
  // Opening raises events of its own and may have drawn already; both records are emptied so that
  // the checks see this request alone.
  host->ClearEvents();
  host->windowProcAnswers.clear();
  // The window system's own request: an owner-drawn static asks its parent to draw it.
  InvalidateRect(hwnd, nullptr, TRUE);
  // Sends the paint message directly instead of waiting for the queue; painting makes the control
  // send WM_DRAWITEM to its parent.
  UpdateWindow(hwnd);
  host->PumpMessages();
  EXPECT_GE(host->CountEvents(window, tessaro_ace::kOnRedraw), 1);
  ASSERT_FALSE(host->windowProcAnswers.empty());
  // WindowProc answers 4 to a draw request it has served and 0 to the ones it refuses, as the next
  // test shows.
  EXPECT_EQ(host->windowProcAnswers.back(), 4);
}

TEST_F(RenderWindow, DrawRequestsForAnythingElseAreRefused) {
  Open();
  // Gets no create action, so it is a real Tessaro object whose window handle is still empty.
  StandinInstance* other = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  HWND own = HWND(Data(window)->hwnd);
  HWND stranger = CreateWindowExA(0, "static", "", WS_CHILD, 0, 0, 8, 8, HWND(host->frameWindow()),
                                  nullptr, nullptr, nullptr);
  HostObjectHeader* foreign = host->MakeForeignObject(FourCC("XXXX"), 256);
  // The window property under this name leads from a window handle to the run data of its object.
  // The cases plant different values there.
  const char* property = host->runHeader()->windowPropertyName;

  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.hwndItem = own;
  struct Case {
    const char* what;
    UINT message;
    bool nullItem;
    UINT ctlType;
    HWND window;
    void* propertyValue;  // what the stranger window carries
  };
  // Each row spoils one condition of an acceptable request. The last three have a property on the
  // stranger window, so it is the object's identity or its own window handle that must refuse
  // them.
  const Case cases[] = {
      {"another message", WM_PAINT, false, ODT_STATIC, own, nullptr},
      {"no draw item", WM_DRAWITEM, true, ODT_STATIC, own, nullptr},
      {"not a static control", WM_DRAWITEM, false, ODT_BUTTON, own, nullptr},
      {"a window without RunData", WM_DRAWITEM, false, ODT_STATIC, stranger, nullptr},
      {"a foreign object's window", WM_DRAWITEM, false, ODT_STATIC, stranger, foreign},
      {"a Tessaro without that window", WM_DRAWITEM, false, ODT_STATIC, stranger, other->rd},
      {"a Tessaro with another window", WM_DRAWITEM, false, ODT_STATIC, stranger, window->rd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away what the row before left behind; a row with a null value then really has no
    // property.
    RemovePropA(stranger, property);
    if (c.propertyValue) SetPropA(stranger, property, c.propertyValue);
    item.CtlType = c.ctlType;
    item.hwndItem = c.window;
    host->ClearEvents();
    uint32_t answer = tessaro->Call(
        "WindowProc", {Word(host->runHeader()), Word(own), c.message, 0,
                       c.nullItem ? 0u : Word(&item)});
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(host->events().empty());
  }
  // The accepted request, for contrast.
  item.CtlType = ODT_STATIC;
  // The last row left the stranger window in the item, so the real one is put back before the
  // accepted call.
  item.hwndItem = own;
  EXPECT_EQ(tessaro->Call("WindowProc", {Word(host->runHeader()), Word(own), WM_DRAWITEM, 0,
                                         Word(&item)}),
            4u);
  DestroyWindow(stranger);
}

// Each action and export that could draw is tried on an instance whose window was not created.
// They must return without raising an event or making a context current.
TEST_F(RenderWindow, WithoutAWindowNothingDrawsOrRaises) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  EXPECT_EQ(window->module->Call("HandleRunObject", {Word(window->rd)}), 0u);
  window->module->Call("DisplayRunObject", {Word(window->rd)});
  host->Action(window, tessaro_ace::kForceRedraw);
  host->Action(window, tessaro_ace::kShowRenderWindow);
  host->Action(window, tessaro_ace::kHideRenderWindow);
  host->Action(window, tessaro_ace::kSwapNow);
  // Both the window argument and the item's window are null here, which must not be taken as a
  // match with the instance's own empty handle.
  EXPECT_EQ(tessaro->Call("WindowProc", {Word(host->runHeader()), 0, WM_DRAWITEM, 0, Word(&item)}),
            0u);
  EXPECT_TRUE(host->events().empty());
  EXPECT_EQ(host->Condition(window, tessaro_ace::kIsVisible), 0);
  host->Action(window, tessaro_ace::kMakeCurrent);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST_F(RenderWindow, BadParentFailsWithCodeOneAndALaterSuccessKeepsTheCode) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  void* frame = host->runHeader()->frameWindow;
  // No window has this handle, so creating a child of it fails at the very first step, before a
  // device context is asked for.
  host->runHeader()->frameWindow = reinterpret_cast<void*>(0x0BAD0);
  host->Action(window, tessaro_ace::kCreateWindow);
  // Put back before the results are checked, because the retry below needs the real frame as
  // parent.
  host->runHeader()->frameWindow = frame;
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnCreateFailure), 1);
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnCreateSuccess), 0);
  EXPECT_EQ(Data(window)->hwnd, nullptr);
  EXPECT_EQ(Data(window)->hdc, nullptr);
  EXPECT_EQ(Data(window)->hglrc, nullptr);
  EXPECT_EQ(host->Expression(window, tessaro_ace::kError).value, 1);
  AceResult text = host->Expression(window, tessaro_ace::kErrorString);
  EXPECT_TRUE(text.IsText());
  EXPECT_STREQ(text.AsText(), "Could not create window!");

  host->Action(window, tessaro_ace::kCreateWindow);
  EXPECT_EQ(host->CountEvents(window, tessaro_ace::kOnCreateSuccess), 1);
  EXPECT_NE(Data(window)->hwnd, nullptr);
  // As in the failure tests, the error code survives a later success; only the events tell how the
  // last attempt ended.
  EXPECT_EQ(host->Expression(window, tessaro_ace::kError).value, 1);

  // A second creation changes nothing and raises nothing.
  void* hwnd = Data(window)->hwnd;
  host->ClearEvents();
  host->Action(window, tessaro_ace::kCreateWindow);
  EXPECT_EQ(Data(window)->hwnd, hwnd);
  EXPECT_TRUE(host->events().empty());
}

TEST_F(RenderWindow, NoErrorReadsAsNoError) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  EXPECT_STREQ(host->Expression(window, tessaro_ace::kErrorString).AsText(), "No error.");
  EXPECT_EQ(host->Expression(window, tessaro_ace::kError).value, 0);
}

TEST_F(RenderWindow, DestroyingOneInstanceKeepsTheOthersContext) {
  Open();
  StandinInstance* second = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  host->Action(second, tessaro_ace::kCreateWindow);
  HGLRC secondContext = HGLRC(Data(second)->hglrc);
  // Creation makes the new context current, so at this point the first instance's context is no
  // longer selected.
  ASSERT_EQ(wglGetCurrentContext(), secondContext);
  host->DestroyInstance(window);
  // The fixture's pointer would otherwise refer to the destroyed instance.
  window = nullptr;
  // Destroying the first instance may release only its own context. Clearing the current one
  // regardless would leave the second window unable to draw.
  EXPECT_EQ(wglGetCurrentContext(), secondContext);
  // Copied now, because the run data goes away with the instance.
  HWND secondWindow = HWND(Data(second)->hwnd);
  host->DestroyInstance(second);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(IsWindow(secondWindow));
}

TEST_F(RenderWindow, SettingsAreTruncatedAndFrozenOnceTheWindowExists) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  struct Case {
    int action, value, expression, readBack;
  };
  // Width and height keep the low 16 bits as a signed number: 70000 - 65536 = 4464 and 40000 -
  // 65536 = -25536. Colour depth keeps 8 bits: 288 - 256 = 32.
  const Case cases[] = {
      {tessaro_ace::kSetWidth, 70000, tessaro_ace::kWidth, 4464},   {tessaro_ace::kSetWidth, 40000, tessaro_ace::kWidth, -25536},
      {tessaro_ace::kSetHeight, 65536 + 17, tessaro_ace::kHeight, 17}, {tessaro_ace::kSetColorBits, 288, tessaro_ace::kColorBits, 32},
      {tessaro_ace::kSetColorBits, 24, tessaro_ace::kColorBits, 24},
  };
  for (const Case& c : cases) {
    host->Action(window, c.action, {}, c.value);
    EXPECT_EQ(host->Expression(window, c.expression).value, c.readBack) << c.value;
  }
  // The rows above left a width of -25536, so a usable size is set before the window is made.
  host->Action(window, tessaro_ace::kSetWidth, {}, 40);
  host->Action(window, tessaro_ace::kSetHeight, {}, 30);
  host->Action(window, tessaro_ace::kCreateWindow);
  ASSERT_NE(Data(window)->hwnd, nullptr);
  // Read after creation, because the chosen format may have replaced the 24 that was asked for.
  uint8_t chosen = Data(window)->colorBits;
  host->Action(window, tessaro_ace::kSetColorBits, {}, 8);
  host->Action(window, tessaro_ace::kSetStencilBits, {}, 1);
  ChoiceRecord no(kWantNo);
  host->Action(window, tessaro_ace::kSetDoubleBuffer, {}, no.address());
  // Format settings are ignored once the window exists, since they describe the format in use.
  // Position and size can still change, as the next test shows.
  EXPECT_EQ(Data(window)->colorBits, chosen);
  EXPECT_EQ(Data(window)->doubleBuffer, kWantYes);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kIsDoubleBuffered), 1);
}

TEST_F(RenderWindow, GeometryReachesTheWindowAtTheNextFrame) {
  Open(40, 30);
  HWND hwnd = HWND(Data(window)->hwnd);
  auto placement = [&] {
    RECT r;
    GetWindowRect(hwnd, &r);
    // GetWindowRect answers in screen coordinates. Mapping from the null window to the frame turns
    // both corners, passed as two points, into positions within the frame.
    MapWindowPoints(nullptr, HWND(host->frameWindow()), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  EXPECT_EQ(placement().right - placement().left, 40);
  host->Action(window, tessaro_ace::kSetX, {}, 12);
  host->Action(window, tessaro_ace::kSetY, {}, 7);
  host->Action(window, tessaro_ace::kSetWidth, {}, 50);
  host->Action(window, tessaro_ace::kSetHeight, {}, 20);
  EXPECT_EQ(placement().left, 0) << "applied only by the next frame";
  // HandleRunObject moves the window and clears geometryDirty, so several changes between two
  // frames cost a single move.
  EXPECT_EQ(window->module->Call("HandleRunObject", {Word(window->rd)}), 2u);
  RECT r = placement();
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_EQ(r.bottom - r.top, 20);
  EXPECT_EQ(Data(window)->geometryDirty, 0u);
}

TEST_F(RenderWindow, GeometryChangedBeforeCreationIsUsedByIt) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32), 3, 4);
  host->Action(window, tessaro_ace::kSetX, {}, 9);
  host->Action(window, tessaro_ace::kSetWidth, {}, 21);
  host->Action(window, tessaro_ace::kCreateWindow);
  RECT r;
  GetWindowRect(HWND(Data(window)->hwnd), &r);
  MapWindowPoints(nullptr, HWND(host->frameWindow()), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 9);
  // Only x was set by an action; y is still the 4 the instance was created with.
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right - r.left, 21);
  EXPECT_EQ(Data(window)->geometryDirty, 1u) << "the first frame applies it once more";
}

TEST_F(RenderWindow, VisibilityFollowsShowAndHide) {
  Open();
  // Compared with zero and not with 1, so that any nonzero answer counts as visible.
  EXPECT_NE(host->Condition(window, tessaro_ace::kIsVisible), 0);
  host->Action(window, tessaro_ace::kHideRenderWindow);
  EXPECT_EQ(host->Condition(window, tessaro_ace::kIsVisible), 0);
  host->Action(window, tessaro_ace::kShowRenderWindow);
  EXPECT_NE(host->Condition(window, tessaro_ace::kIsVisible), 0);
  EXPECT_EQ(host->Expression(window, tessaro_ace::kHwnd).value, int32_t(intptr_t(Data(window)->hwnd)));
}

TEST_F(RenderWindow, ChoicesComeFromTheHostsParameterRecord) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  ChoiceRecord either(kWantEither), yes(kWantYes), no(kWantNo);
  host->Action(window, tessaro_ace::kSetDoubleBuffer, {}, either.address());
  EXPECT_EQ(Data(window)->doubleBuffer, kWantEither);
  // Before creation the condition reads the wish, and "either" does not count as yes.
  EXPECT_EQ(host->Condition(window, tessaro_ace::kIsDoubleBuffered), 0);
  host->Action(window, tessaro_ace::kSetStereo, {}, yes.address());
  EXPECT_EQ(host->Condition(window, tessaro_ace::kHasStereo), 1);
  host->Action(window, tessaro_ace::kSetStereo, {}, no.address());
  EXPECT_EQ(host->Condition(window, tessaro_ace::kHasStereo), 0);
  // A zero address must be skipped and not read; the choice made earlier stays.
  host->Action(window, tessaro_ace::kSetDoubleBuffer, {}, 0);  // no record: nothing to read
  EXPECT_EQ(Data(window)->doubleBuffer, kWantEither);
}

TEST_F(RenderWindow, TriggeredConditionsAreTrueOutsideTheirEvents) {
  window = host->CreateInstance(*tessaro, TestWindowSettings(32, 32));
  // No event is being raised here, and the conditions still answer 1: it is the host that decides
  // when they are asked.
  for (int c : {tessaro_ace::kOnCreateSuccess, tessaro_ace::kOnCreateFailure, tessaro_ace::kOnRedraw}) EXPECT_EQ(host->Condition(window, c), 1) << c;
}

// A stored record shorter than the layout: the fields it lacks take the defaults, and
// nothing past its end is read (the record ends at an inaccessible page).
TEST_F(RenderWindow, ShortStoredRecordIsReadOnlyAsFarAsItGoes) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // Two neighbouring pages: the record sits at the end of the first, and the second is locked so
  // that reading even one byte too far faults.
  auto* pages = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, si.dwPageSize * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old);
  const uint32_t size = 24;  // header, width and height only
  auto* record = pages + si.dwPageSize - size;
  TessaroEditData full = TestWindowSettings(123, 45);
  // The record states its own length. This is what tells CreateRunObject which fields are present.
  full.header.editSize = size;
  std::memcpy(record, &full, size);

  StandinRuntime& rt = *host;
  // Starts as zeros, so a nonzero default found below must have been written by CreateRunObject.
  std::vector<uint8_t> rd(236, 0);
  auto* header = reinterpret_cast<HostObjectHeader*>(rd.data());
  header->runHeader = rt.runHeader();
  CreationRecord creation{0, 0, 5, 6};
  tessaro->Call("CreateRunObject", {Word(rd.data()), Word(record), Word(&creation)});
  auto* data = reinterpret_cast<TessaroRunData*>(rd.data());
  EXPECT_EQ(data->width, 123);
  EXPECT_EQ(data->height, 45);
  EXPECT_EQ(data->header.x, 5);
  EXPECT_EQ(data->header.y, 6);
  EXPECT_NE(data->autoRedraw, 0u) << "defaults for the missing fields";
  EXPECT_EQ(data->doubleBuffer, kWantYes);
  EXPECT_GT(data->colorBits, 0);
  // Releasing takes the base address and a size of 0, and frees both pages together.
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
