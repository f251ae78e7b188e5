// Paxtrel's render pass, read back from the back buffer: the quad and its hotspot, keyed
// texels, camera facing, scale, depth order, direction and frame choice, and the OpenGL
// state around the pass.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "paxtrel_fixture.h"

namespace {

// Each test supplies the textures of its sprites, adds and places objects through the extension's
// own actions, sets a camera, renders and checks single pixels. The projection makes one unit one
// pixel with the origin in the middle of the window, so a sprite 16 wide at the origin covers
// columns 24 to 39. The pass writes its sorted order back into the object list, and so the sorting
// tests compare that list as well as the picture. Where pixels cannot show the order, DrawnWidths
// takes it from OpenGL feedback.
constexpr uint32_t kRed = Rgb(255, 0, 0), kGreen = Rgb(0, 255, 0), kBlue = Rgb(0, 0, 255),
                   kWhite = Rgb(255, 255, 255), kBlack = Rgb(0, 0, 0), kNavy = Rgb(0, 0, 96);
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class PaxtrelRender : public PaxtrelTest {
 protected:
  void SetUp() override {
    PaxtrelTest::SetUp();
    pax = NewPaxtrel();
  }
  uint32_t At(int x, int y) { return Packed(ReadBackPixel(x, y)); }
  // "Render objects" in feedback mode: the quads in drawing order, each known by its width on
  // screen in half units (every object of the test has its own x scale). A quad may come back
  // as two triangles of its width.
  std::vector<long> DrawnWidths() {
    std::vector<GLfloat> buffer(1 << 16);
    // The buffer has to be given to OpenGL before feedback mode is entered.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    Act(pax, paxtrel_ace::kRender);
    // Leaving feedback mode returns the number of values written, or a negative number when the
    // buffer overflowed; the loop below then does not run at all.
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer too small";
    std::vector<long> widths;
    for (GLint i = 0; i < used;) {
      // A polygon is stored as its token, a corner count and, with GL_2D, an x and a y for each
      // corner. The length of any other record is not handled here, so reading stops at the first
      // one.
      if (GLint(buffer[size_t(i)]) != GL_POLYGON_TOKEN) {
        ADD_FAILURE() << "feedback token " << buffer[size_t(i)];
        break;
      }
      const GLint corners = GLint(buffer[size_t(i) + 1]);
      i += 2;
      float lo = kInf, hi = -kInf;
      // Steps over x and y together but looks at x only, which is enough for the width.
      for (GLint k = 0; k < corners; ++k, i += 2) {
        lo = std::min(lo, buffer[size_t(i)]);
        hi = std::max(hi, buffer[size_t(i)]);
      }
      // Doubled so that widths half a unit apart become different whole numbers: 1.5 gives 3.
      const long width = std::lround((hi - lo) * 2);
      // Joins the two triangles of one quad. Neighbouring objects of equal width would be joined
      // too, which is why each object needs a width of its own.
      if (widths.empty() || widths.back() != width) widths.push_back(width);
    }
    return widths;
  }
  StandinInstance* pax = nullptr;
};

// --- the quad ---------------------------------------------------------------------------

struct HotspotCase {
  float hotspotX, hotspotY, x, y;
};

TEST_F(PaxtrelRender, QuadrantsOfATwoByTwoTextureLandWhereTheHotspotPutsThem) {
  // Top row of the image first: red, green over blue, white.
  GLuint t = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
  // Hotspots count from the sprite's top left corner with y down, while world y goes up. Each
  // position makes up for its hotspot, so all four cases fill the window from -32 to 32: hotspot
  // 0,0 at -32,32 puts the top left corner in the window's top left. The same eight pixels
  // therefore fit every case.
  const HotspotCase cases[] = {{32, 32, 0, 0}, {0, 0, -32, 32}, {64, 64, 32, -32}, {0, 64, -32, -32}};
  for (const HotspotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "hotspot " << c.hotspotX << "," << c.hotspotY);
    // Lets the name "card" be defined again with the next hotspot.
    Act(pax, paxtrel_ace::kDeleteAllSprites);
    NewSprite(pax, "card", 1, 1, 64, 64, c.hotspotX, c.hotspotY, [&](int32_t) { return t; });
    BindRecord* r = AddObject(pax, "card");
    Place(pax, r, c.x, c.y, 0);
    SetCamera(Camera::Turned(0));
    Render(pax);
    // Window rows count from the bottom.
    EXPECT_EQ(At(1, 62), kRed);
    // 30 and 33 lie close to the seam at 32 and 1 and 62 close to the outer edges, so a shift of a
    // few pixels or a flipped texture changes a colour.
    EXPECT_EQ(At(30, 33), kRed);
    EXPECT_EQ(At(62, 62), kGreen);
    EXPECT_EQ(At(33, 33), kGreen);
    EXPECT_EQ(At(1, 1), kBlue);
    EXPECT_EQ(At(30, 30), kBlue);
    EXPECT_EQ(At(62, 1), kWhite);
    EXPECT_EQ(At(33, 30), kWhite);
  }
}

TEST_F(PaxtrelRender, AWideSpriteWithItsHotspotAtTheBottomCentreStandsOnItsOrigin) {
  GLuint t = SolidTexture(kGreen);
  // The quad reaches from -16 to 16 across and from 0 to 16 up, which is columns 16 to 47 and rows
  // 32 to 47 of the window.
  NewSprite(pax, "wide", 1, 1, 32, 16, 16, 16, [&](int32_t) { return t; });
  AddObject(pax, "wide");
  SetCamera(Camera::Turned(0));
  Render(pax);
  EXPECT_EQ(At(32 - 15, 32 + 14), kGreen);
  EXPECT_EQ(At(32 + 14, 32 + 1), kGreen);
  EXPECT_EQ(At(32, 32 - 2), kBlack) << "nothing below the origin";
  EXPECT_EQ(At(32 - 18, 40), kBlack);
  EXPECT_EQ(At(32 + 18, 40), kBlack);
  EXPECT_EQ(At(32, 32 + 18), kBlack);
}

TEST_F(PaxtrelRender, KeyedTexelsShowTheBackgroundAndHalfAlphaBlends) {
  GLuint t = MakeTexture(2, 2, {kRed, Rgb(0, 255, 0, 0), Rgb(255, 255, 255, 128), kBlue});
  NewSprite(pax, "keyed", 1, 1, 64, 64, 32, 32, [&](int32_t) { return t; });
  AddObject(pax, "keyed");
  SetCamera(Camera::Turned(0));
  Render(pax, kNavy);
  EXPECT_EQ(At(16, 48), kRed);
  EXPECT_EQ(At(48, 48), kNavy) << "a texel of alpha 0 is not drawn";
  EXPECT_EQ(At(48, 16), kBlue);
  Rgba half = ReadBackPixel(16, 16);
  EXPECT_NEAR(half.r, 128, 2);
  // Half of white over navy: 96 + 159 / 2 is 175 in whole numbers, and the tolerance of 2 allows
  // for rounding in the blend.
  EXPECT_NEAR(half.b, 96 + (255 - 96) / 2, 2);
}

TEST_F(PaxtrelRender, ObjectTransparencyFadesTheSpriteAndInvisibleObjectsAreSkipped) {
  GLuint t = SolidTexture(kWhite);
  NewSprite(pax, "s", 1, 1, 64, 64, 32, 32, [&](int32_t) { return t; });
  AddObject(pax, "s");
  // Property actions work on the selected object, and adding an object selects it. The value
  // multiplies the alpha: 0.25 of white over black is about 64, so 1 is opaque and 0 is not seen.
  ActFloat(pax, paxtrel_ace::kSetTransparency, 0.25f);
  SetCamera(Camera::Turned(0));
  Render(pax);
  EXPECT_NEAR(ReadBackPixel(32, 32).r, 64, 2);
  Act(pax, paxtrel_ace::kHide);
  Render(pax);
  EXPECT_EQ(At(32, 32), kBlack);
}

TEST_F(PaxtrelRender, QuadsFaceTheCameraWithTheirCornersAxisAlignedUnderYawAndRoll) {
  GLuint t = SolidTexture(kWhite);
  NewSprite(pax, "s", 1, 1, 32, 32, 16, 16, [&](int32_t) { return t; });
  BindRecord* r = AddObject(pax, "s");
  Camera cam = Camera::Turned(90, 0, 30);
  float p[3];
  // A point on the line of sight lands in the middle of the window whatever the yaw, pitch and
  // roll.
  cam.Ahead(50, p);
  Place(pax, r, p[0], p[1], p[2]);
  SetCamera(cam);
  Render(pax);
  for (int dx : {-1, 1})
    for (int dy : {-1, 1}) {
      SCOPED_TRACE(testing::Message() << "corner " << dx << "," << dy);
      // The quad covers pixels 16 to 47, so the probes on the right and at the top are moved down
      // by one: 17 and 46 are inside, 15 and 48 outside. A quad that turned with the 30 degree
      // roll would leave its corner probes black.
      EXPECT_EQ(At(32 + dx * 15 - (dx > 0), 32 + dy * 15 - (dy > 0)), kWhite);
      EXPECT_EQ(At(32 + dx * 17 - (dx > 0), 32 + dy * 15 - (dy > 0)), kBlack);
      EXPECT_EQ(At(32 + dx * 15 - (dx > 0), 32 + dy * 17 - (dy > 0)), kBlack);
    }
}

TEST_F(PaxtrelRender, XScaleTwoDoublesTheWidthOnScreenUnderYaw90) {
  GLuint t = SolidTexture(kWhite);
  NewSprite(pax, "s", 1, 1, 16, 16, 8, 8, [&](int32_t) { return t; });
  BindRecord* r = AddObject(pax, "s");
  // At yaw 90 the world's x axis runs along the line of sight. Scaling the quad in world space
  // would not change its width on screen, so the scale has to follow the camera's right axis.
  Camera cam = Camera::Turned(90);
  float p[3];
  cam.Ahead(50, p);
  Place(pax, r, p[0], p[1], p[2]);
  ActFloat(pax, paxtrel_ace::kSetXScale, 2);
  SetCamera(cam);
  Render(pax);
  EXPECT_EQ(At(32 - 15, 32), kWhite);
  EXPECT_EQ(At(32 + 14, 32), kWhite);
  EXPECT_EQ(At(32 - 17, 32), kBlack);
  EXPECT_EQ(At(32 + 16, 32), kBlack);
  EXPECT_EQ(At(32, 32 + 9), kBlack) << "the height stays";
  EXPECT_EQ(At(32, 32 + 6), kWhite);
}

// --- depth order ------------------------------------------------------------------------

struct SortCase {
  const char* name;
  Camera camera;
};

// Written out instead of computed by Turned, so that the x and z parts of the view direction have
// exactly the same size and the tie is not lost to rounding.
const float kTie = 0.70710677f;
const float kTieMatrix[16] = {kTie, 0, -kTie, 0, 0, 1, 0, 0, kTie, 0, kTie, 0, 0, 0, 0, 1};

const SortCase kSortCases[] = {
    {"identity", Camera::Turned(0)},
    {"yaw 90", Camera::Turned(90)},
    {"yaw -90", Camera::Turned(-90)},
    {"pitch 90", Camera::Turned(0, 90)},
    {"45-degree tie", Camera::FromMatrix(kTieMatrix)},
    {"pitch 60, yaw 150", Camera::Turned(150, 60)},
};

// Two half-transparent objects on one line of sight: the far one must be drawn first, so
// the near one's colour dominates whatever order they were added in.
TEST_F(PaxtrelRender, SortingDrawsTheFartherOfTwoHalfTransparentObjectsFirst) {
  // Sorting is switched on in each test that needs it; the next test but this one relies on it
  // being off for a new instance.
  Act(pax, paxtrel_ace::kEnableSorting);
  GLuint red = SolidTexture(Rgb(255, 0, 0, 128)), green = SolidTexture(Rgb(0, 255, 0, 128));
  NewSprite(pax, "red", 1, 1, 16, 16, 8, 8, [&](int32_t) { return red; });
  NewSprite(pax, "green", 1, 1, 16, 16, 8, 8, [&](int32_t) { return green; });
  for (const SortCase& c : kSortCases)
    for (bool nearFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (nearFirst ? ", near added first" : ""));
      Act(pax, paxtrel_ace::kRemoveAllObjects);
      float farPoint[3], nearPoint[3];
      c.camera.Ahead(200, farPoint);
      c.camera.Ahead(100, nearPoint);
      BindRecord* a = AddObject(pax, nearFirst ? "green" : "red");
      BindRecord* b = AddObject(pax, nearFirst ? "red" : "green");
      BindRecord* nearObject = nearFirst ? a : b;
      BindRecord* farObject = nearFirst ? b : a;
      Place(pax, farObject, farPoint[0], farPoint[1], farPoint[2]);
      Place(pax, nearObject, nearPoint[0], nearPoint[1], nearPoint[2]);
      SetCamera(c.camera);
      Render(pax);
      Rgba p = ReadBackPixel(32, 32);
      // Red first gives 128 red; green over it gives 128 green and leaves about half the red, 64.
      // The wrong order would swap the two numbers.
      EXPECT_NEAR(p.g, 128, 3) << "near green over far red";
      EXPECT_NEAR(p.r, 64, 3);
      // The list itself must be left in far to near order, not just the drawing.
      EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{farObject, nearObject}));
    }
}

TEST_F(PaxtrelRender, WithoutSortingTheListOrderIsTheDrawingOrder) {
  GLuint red = SolidTexture(Rgb(255, 0, 0, 128)), green = SolidTexture(Rgb(0, 255, 0, 128));
  NewSprite(pax, "red", 1, 1, 16, 16, 8, 8, [&](int32_t) { return red; });
  NewSprite(pax, "green", 1, 1, 16, 16, 8, 8, [&](int32_t) { return green; });
  BindRecord* farRed = AddObject(pax, "red");
  AddObject(pax, "green");  // newest first: drawn before the red one
  Place(pax, farRed, 0, 0, -200);
  SetCamera(Camera::Turned(0));
  Render(pax);
  // The red object is farther away but drawn last, so it keeps 128. Sorted far to near it would
  // come out at about 64.
  EXPECT_NEAR(ReadBackPixel(32, 32).r, 128, 3);
}

// Depths of one axis with many ties, sorted against a stable reference, in both
// directions; the list keeps the order for the loop.
TEST_F(PaxtrelRender, SortingIsStableAndMatchesAReferenceOnAShuffledList) {
  Act(pax, paxtrel_ace::kEnableSorting);
  NewSprite(pax, "s", 1, 1);
  std::vector<float> depths;
  // A fixed seed gives the same list on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Whole depths from -20 to 19: 300 objects share 40 values, so ties are certain.
    depths.push_back(float(int(seed >> 16) % 40 - 20));
  }
  std::vector<BindRecord*> added;
  for (float z : depths) {
    BindRecord* r = AddObject(pax, "s");
    ActFloat(pax, paxtrel_ace::kSetZ, z);
    added.push_back(r);
  }
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    // Taken from the list as it stands now, because equal depths must keep their current order;
    // the second round starts from what the first one left.
    std::vector<BindRecord*> expected = Objects(pax);
    std::stable_sort(expected.begin(), expected.end(), [&](BindRecord* a, BindRecord* b) {
      return descending ? a->z > b->z : a->z < b->z;
    });
    // Turned by 180 the camera looks along positive z, so far to near means descending z.
    SetCamera(Camera::Turned(descending ? 180 : 0));
    Render(pax);
    EXPECT_EQ(Objects(pax), expected);
    std::vector<BindRecord*> visited;
    host->OnEvent(pax, paxtrel_ace::kOnObjectLoop, [&] { visited.push_back(Selected(pax)); });
    Act(pax, paxtrel_ace::kLoopObjects);
    // The handler refers to visited, which ends with this round of the loop, so it must not stay
    // registered.
    host->ClearEventHandlers();
    EXPECT_EQ(visited, expected);
    // Back links agree with the forward order.
    BindRecord* prev = nullptr;
    for (BindRecord* r : Objects(pax)) {
      // The first object must have no predecessor; each later one must point back to the one just
      // visited.
      EXPECT_EQ(r->prev, prev);
      prev = r;
    }
  }
}

// Passes with objects added and removed between them, so the pass cannot lean on what it
// knew of the list before: after each, the list, the drawing and the animation step follow a
// stable sort of the list as it stood (equal depths keep their list order), or the list itself
// when sorting is off.
TEST_F(PaxtrelRender, EveryPassFollowsAStableSortOfTheListAsObjectsComeAndGo) {
  // One unit wide with the hotspot in its middle, so an object's x scale is its width on screen.
  NewSprite(pax, "s", 1, 1, 1, 1, 0.5f, 0.5f);
  int added = 0;
  uint32_t seed = 99;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) {
      AddObject(pax, "s");
      seed = seed * 1103515245u + 12345u;
      ActFloat(pax, paxtrel_ace::kSetZ, float(int(seed >> 16) % 5 - 2));  // five depths: ties
      // Widths of 0.5, 1, 1.5 and so on are never used twice, not even after objects were removed.
      // DrawnWidths reports them as 1, 2, 3.
      ActFloat(pax, paxtrel_ace::kSetXScale, 0.5f * float(++added));     // its own width
      // Hidden objects stay in the list and take part in sorting and animation, but must not be
      // drawn.
      if (added % 7 == 0) Act(pax, paxtrel_ace::kHide);
    }
  };
  // Positions in the list as it stands before the first removal; past the end is the last.
  auto remove = [&](std::vector<size_t> positions) {
    // One copy for all positions, so removing an object does not shift the ones after it. With 20
    // objects, 0, 7 and 99 remove the first, the eighth and the last.
    std::vector<BindRecord*> list = Objects(pax);
    for (size_t p : positions) {
      Select(pax, list[std::min(p, list.size() - 1)]);
      Act(pax, paxtrel_ace::kRemoveObject);
    }
  };
  struct PassCase {
    const char* name;
    std::function<void()> change;
    // Whether sorting is on once change has run; it selects the expected order and does not switch
    // anything itself.
    bool sorting;
    double yaw;  // 0: ascending z, 180: descending
  };
  // The passes share one instance and build on each other, so their order matters. The object
  // count goes 20, 22, 26, 23, 23, 23, 26, 24, 24 and 6.
  const PassCase passes[] = {
      {"the first pass", [&] { add(20); }, true, 0},
      {"head, middle and last removed, pooled records added",
       [&] {
         remove({0, 7, 99});
         add(5);
       },
       true, 180},
      {"only added", [&] { add(4); }, true, 180},
      {"only removed", [&] { remove({2, 3, 10}); }, true, 0},
      {"nothing changed", [] {}, true, 0},
      {"depths moved, nothing added or removed",
       [&] {
         std::vector<BindRecord*> list = Objects(pax);
         // 3 and -3 lie outside the depths that add hands out, so the second object has to move to
         // the very end and the last one to the very front.
         Place(pax, list[1], 0, 0, 3);
         Place(pax, list.back(), 0, 0, -3);
       },
       true, 0},
      {"added with sorting off",
       [&] {
         Act(pax, paxtrel_ace::kDisableSorting);
         add(3);
       },
       false, 180},
      {"removed with sorting off", [&] { remove({1, 5}); }, false, 0},
      {"sorting back on", [&] { Act(pax, paxtrel_ace::kEnableSorting); }, true, 180},
      {"all removed, then added",
       [&] {
         Act(pax, paxtrel_ace::kRemoveAllObjects);
         add(6);
       },
       true, 0},
  };
  Act(pax, paxtrel_ace::kEnableSorting);
  for (const PassCase& c : passes) {
    SCOPED_TRACE(c.name);
    c.change();
    // Read after the change and before the pass, since the pass reorders the list in place.
    std::vector<BindRecord*> expected = Objects(pax);
    if (c.sorting)
      std::stable_sort(expected.begin(), expected.end(), [&](BindRecord* a, BindRecord* b) {
        return c.yaw == 0 ? a->z < b->z : a->z > b->z;
      });
    // The same half units as DrawnWidths, with hidden objects left out.
    std::vector<long> expectedWidths;
    for (BindRecord* r : expected)
      if (r->visible) expectedWidths.push_back(std::lround(r->scaleX * 2));

    SetCamera(Camera::Turned(c.yaw));
    // This call runs the pass, so it has to come before the list is compared.
    EXPECT_EQ(DrawnWidths(), expectedWidths) << "drawing order";
    EXPECT_EQ(Objects(pax), expected) << "list order";
    BindRecord* prev = nullptr;
    for (BindRecord* r : Objects(pax)) {
      EXPECT_EQ(r->prev, prev);
      prev = r;
    }
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), int32_t(expected.size()));

    // Every object finishes in the next step: the finished events come in list order.
    for (BindRecord* r : expected) {
      Select(pax, r);
      Act(pax, paxtrel_ace::kStartAnimation, {HostParam::Float(0), HostParam::Float(1),
                                              HostParam::Float(1), HostParam::Int(0)});
    }
    std::vector<BindRecord*> finished;
    host->OnEvent(pax, paxtrel_ace::kOnAnimationFinished,
                  [&] { finished.push_back(Selected(pax)); });
    // The animation step runs here; 0 means the instance goes on being called.
    EXPECT_EQ(paxtrel->Call("HandleRunObject", {Word(pax->rd)}), 0u);
    // Removes the handler before the vector it fills goes out of scope.
    host->ClearEventHandlers();
    EXPECT_EQ(finished, expected) << "animation order";
  }
}

// NaN depths (a binder may write them) compare false both ways: nothing is lost or doubled.
TEST_F(PaxtrelRender, SortingKeepsEveryObjectWhateverTheKeys) {
  Act(pax, paxtrel_ace::kEnableSorting);
  NewSprite(pax, "s", 1, 1);
  const float keys[] = {3, kNaN, -1, kInf, 2, kNaN, -kInf, 2, 0, 9, 8, 7, 6, 5};
  std::set<BindRecord*> added;
  for (float z : keys) {
    added.insert(AddObject(pax, "s"));
    ActFloat(pax, paxtrel_ace::kSetZ, z);
  }
  // The third round goes back to the first direction and so sorts a list already rearranged around
  // the NaNs.
  for (double yaw : {0.0, 180.0, 0.0}) {
    SetCamera(Camera::Turned(yaw));
    Render(pax);
    std::vector<BindRecord*> list = Objects(pax);
    // The set shows a lost object and the size below a doubled one. No order is checked, since NaN
    // has none.
    EXPECT_EQ(std::set<BindRecord*>(list.begin(), list.end()), added);
    EXPECT_EQ(list.size(), added.size());
    EXPECT_EQ(Int(pax, paxtrel_ace::kNumObjects), int32_t(added.size()));
  }
}

TEST_F(PaxtrelRender, TheDominantAxisOfTheViewChoosesTheKeyAndXWinsTheTie) {
  Act(pax, paxtrel_ace::kEnableSorting);
  NewSprite(pax, "s", 1, 1);
  BindRecord* a = AddObject(pax, "s");
  BindRecord* b = AddObject(pax, "s");
  // x and z disagree: only the x order (descending under this view) puts a first.
  Place(pax, a, 1, 0, 0);
  Place(pax, b, 0, 0, -1);
  SetCamera(Camera::FromMatrix(kTieMatrix));
  Render(pax);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{a, b}));
  SetCamera(Camera::Turned(0));
  Render(pax);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{b, a})) << "ascending z";
}

// --- direction and frame ----------------------------------------------------------------

// Cell (d, f) of the test sprite shows colour (d * 30 + 10, f * 60 + 10, 200).
uint32_t CellColour(int d, int f) { return Rgb(uint8_t(d * 30 + 10), uint8_t(f * 60 + 10), 200); }

// The last two fields are the grid cell expected for the camera, object angle and frame before
// them.
struct DirectionCase {
  const char* name;
  Camera camera;
  float angle;
  float frame;
  int direction;
  int frameIndex;
};

// With eight directions a sector is 45 degrees wide, centred on its direction and including its
// lower edge: -22.5 is still 0, -23 is already 7. The camera's yaw is subtracted first: 195 - 150
// = 45 gives direction 1. Frames are cut to whole numbers and wrap, so 5.9 of 4 gives 1 and -1
// gives 3. 1e10 stops at 2147483647, which leaves 3 when divided by 4. Angles and frames that are
// not finite give 0.
const DirectionCase kDirectionCases[] = {
    {"angle 0", Camera::Turned(0), 0, 0, 0, 0},
    {"angle 45", Camera::Turned(0), 45, 0, 1, 0},
    {"angle -22.5", Camera::Turned(0), -22.5f, 0, 0, 0},
    {"angle -23", Camera::Turned(0), -23, 0, 7, 0},
    {"angle 337.5", Camera::Turned(0), 337.5f, 0, 0, 0},
    {"angle NaN", Camera::Turned(0), kNaN, 0, 0, 0},
    {"angle infinite", Camera::Turned(0), kInf, 0, 0, 0},
    {"angle -1e30", Camera::Turned(0), -1e30f, 0, 0, 0},
    {"frame 5.9 of 4", Camera::Turned(0), 0, 5.9f, 0, 1},
    {"frame -1", Camera::Turned(0), 0, -1, 0, 3},
    {"frame NaN", Camera::Turned(0), 90, kNaN, 2, 0},
    {"frame infinite", Camera::Turned(0), 90, kInf, 2, 0},
    {"frame 1e10 saturates", Camera::Turned(0), 0, 1e10f, 0, 3},
    {"camera yaw 90", Camera::Turned(90), 90, 0, 0, 0},
    {"camera yaw -90", Camera::Turned(-90), 0, 0, 2, 0},
    // The yaw of this camera is 150; read from the wrong column it would be about 131.
    {"pitch 60, yaw 150: angle 170", Camera::Turned(150, 60), 170, 0, 0, 0},
    {"pitch 60, yaw 150: angle 195", Camera::Turned(150, 60), 195, 2, 1, 2},
};

TEST_F(PaxtrelRender, DirectionAndFrameChooseTheGridCell) {
  std::vector<GLuint> cells;
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 4; ++f) cells.push_back(SolidTexture(CellColour(d, f)));
  // The sprite asks for its textures direction by direction, so direction 1, frame 2 of four
  // frames is cell 1 * 4 + 2 = 6.
  NewSprite(pax, "eight", 8, 4, 64, 64, 32, 32, [&](int32_t cell) { return cells[cell]; });
  BindRecord* r = AddObject(pax, "eight");
  for (const DirectionCase& c : kDirectionCases) {
    SCOPED_TRACE(c.name);
    float p[3];
    c.camera.Ahead(50, p);
    Place(pax, r, p[0], p[1], p[2]);
    // Written straight into the record, so the odd values reach the pass without an action in
    // between.
    r->rotationY = c.angle;
    r->frame = c.frame;
    SetCamera(c.camera);
    Render(pax);
    EXPECT_EQ(At(32, 32), CellColour(c.direction, c.frameIndex));
  }
}

TEST_F(PaxtrelRender, TheAngleOffsetTurnsTheSectorsAndOneDirectionIgnoresTheAngle) {
  std::vector<GLuint> cells;
  for (int d = 0; d < 4; ++d) cells.push_back(SolidTexture(CellColour(d, 0)));
  NewSprite(pax, "four", 4, 1, 64, 64, 32, 32, [&](int32_t cell) { return cells[cell]; });
  BindRecord* r = AddObject(pax, "four");
  ActFloat(pax, paxtrel_ace::kSetAngle, 90);
  ActFloat(pax, paxtrel_ace::kSetAngleOffset, 90);
  SetCamera(Camera::Turned(0));
  Render(pax);
  // The offset is subtracted: 90 - 90 gives direction 0. Added, it would give 180 and direction 2.
  EXPECT_EQ(At(32, 32), CellColour(0, 0));
  GLuint only = SolidTexture(kGreen);
  NewSprite(pax, "one", 1, 1, 64, 64, 32, 32, [&](int32_t) { return only; });
  // Clears away the object of the first sprite, which would otherwise still be drawn over the same
  // pixels.
  Act(pax, paxtrel_ace::kRemoveAllObjects);
  r = AddObject(pax, "one");
  // With a single direction even NaN must lead to the one texture.
  for (float angle : {0.0f, 123.0f, -170.0f, kNaN}) {
    r->rotationY = angle;
    Render(pax);
    EXPECT_EQ(At(32, 32), kGreen) << angle;
  }
}

// --- state around the pass --------------------------------------------------------------

typedef void(APIENTRY* BindBufferFn)(GLenum, GLuint);
typedef void(APIENTRY* GenBuffersFn)(GLsizei, GLuint*);

TEST_F(PaxtrelRender, ThePassPutsBackTheStateItChangesAndLeavesDepthWritesOn) {
  GLuint t = SolidTexture(kWhite);
  NewSprite(pax, "s", 1, 1, 64, 64, 32, 32, [&](int32_t) { return t; });
  AddObject(pax, "s");
  Act(pax, paxtrel_ace::kBlendAdditive);  // the last object drawn turns depth writes off
  SetCamera(Camera::Turned(0));

  // The buffer functions are not exported by opengl32 and have to be asked for while a context is
  // current. The step through void* avoids a direct cast between unrelated function types.
  auto genBuffers = reinterpret_cast<GenBuffersFn>(
      reinterpret_cast<void*>(wglGetProcAddress("glGenBuffersARB")));
  auto bindBuffer = reinterpret_cast<BindBufferFn>(
      reinterpret_cast<void*>(wglGetProcAddress("glBindBufferARB")));
  ASSERT_TRUE(genBuffers && bindBuffer);
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  // With a buffer bound here OpenGL reads vertex array pointers as offsets into it, so a pass
  // drawing from memory has to unbind it first and bind it again afterwards.
  bindBuffer(0x8892, buffer);
  GLuint mine = SolidTexture(kRed);
  glBindTexture(GL_TEXTURE_2D, mine);
  // From here on the state is set to values unlike those a blended, textured and filled quad
  // needs, so anything the pass changes and does not put back shows up below.
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glAlphaFunc(GL_LESS, 0.5f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glMatrixMode(GL_PROJECTION);

  // Run directly and not through Render, which would clear the window as well.
  Act(pax, paxtrel_ace::kRender);

  auto integer = [](GLenum e) {
    // Room for two, because GL_POLYGON_MODE returns one value for front faces and one for back
    // faces; only the first is compared.
    GLint v[2] = {0, 0};
    glGetIntegerv(e, v);
    return v[0];
  };
  EXPECT_EQ(integer(0x8894 /* array-buffer binding */), GLint(buffer));
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(mine));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_DST), GL_ZERO);
  EXPECT_EQ(integer(GL_ALPHA_TEST_FUNC), GL_LESS);
  EXPECT_EQ(integer(GL_POLYGON_MODE), GL_LINE);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_TRUE(mask) << "an additive object drawn last left depth writes off";
  // Also catches an invalid call inside the pass that changed nothing visible.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An additive object drawn last must not stop the next frame's depth clear.
TEST_F(PaxtrelRender, TheDepthClearAfterAnAdditivePassClearsTheDepthBuffer) {
  GLuint t = SolidTexture(kWhite);
  NewSprite(pax, "s", 1, 1, 64, 64, 32, 32, [&](int32_t) { return t; });
  AddObject(pax, "s");
  Act(pax, paxtrel_ace::kBlendAdditive);
  SetCamera(Camera::Turned(0));
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  Act(pax, paxtrel_ace::kRender);
  glClearDepth(1.0);
  // glClear obeys the depth mask. With writes left off this clear would do nothing, and the pixel
  // would not read 1.
  glClear(GL_DEPTH_BUFFER_BIT);
  GLfloat depth = 0;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);
}

TEST_F(PaxtrelRender, RenderObjectsWithoutACurrentContextDoesNothing) {
  Act(pax, paxtrel_ace::kEnableSorting);
  NewSprite(pax, "s", 1, 1);
  BindRecord* a = AddObject(pax, "s");
  BindRecord* b = AddObject(pax, "s");
  // The list is b, a, newest first, while ascending z asks for a, b, so a sort would be noticed.
  Place(pax, b, 0, 0, 5);  // out of order for an identity view
  SetCamera(Camera::Turned(0));
  // Kept so that the context can be made current again for the second pass and the fixture's
  // clean-up.
  HDC dc = wglGetCurrentDC();
  HGLRC rc = wglGetCurrentContext();
  wglMakeCurrent(nullptr, nullptr);
  Act(pax, paxtrel_ace::kRender);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{b, a})) << "nothing sorted";
  wglMakeCurrent(dc, rc);
  // The same list is now sorted, which shows that the missing context alone held the first pass
  // back.
  Act(pax, paxtrel_ace::kRender);
  EXPECT_EQ(Objects(pax), (std::vector<BindRecord*>{a, b}));
}

}  // namespace
