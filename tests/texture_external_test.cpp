// Merisk: its list of named textures, loads from image files and from other objects'
// images (by object or by fixed value), and the loads that must fail with nothing lost.
#include <windows.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "host_surface.h"
#include "hooks.h"
#include "texture_support.h"

namespace {

using namespace merisk_ace;

class Merisk : public RenderWindowTest {
 protected:
  void SetUp() override {
    HxStandinReset();
    RenderWindowTest::SetUp();
    m = CreateMerisk(*host, Load("Merisk.hxo"));
  }
  void TearDown() override {
    RenderWindowTest::TearDown();
    surfaces.clear();
    HxStandinReset();
  }
  // An image file in the application folder.
  std::string File(const std::string& name, const std::string& bytes) {
    return app->WriteFile("images\\" + name, bytes);
  }
  void LoadFile(const std::string& path, const std::string& name) {
    host->Action(m, kLoadFile, MeriskLoad(HostParam::Text(path), name));
  }
  // An expression returns its number as a signed value. The cast back to unsigned lets it be
  // compared with OpenGL texture names. An unknown name gives 0, so tests also use this to ask
  // whether a texture exists.
  uint32_t HandleOf(const std::string& name) {
    return uint32_t(host->Expression(m, kHandle, {HostParam::Text(name)}).value);
  }
  // Checks that the result is text before reading it as text. The check does not end the test, so
  // a result of the wrong kind is reported and the test goes on.
  std::string Text(int32_t n, std::vector<HostParam> params = {}) {
    AceResult r = host->Expression(m, n, std::move(params));
    EXPECT_TRUE(r.IsText());
    return r.AsText();
  }
  int32_t Count() { return host->Expression(m, kTextures).value; }
  // A surface of the test's own holding a copy of a bank image.
  HostSurface* OwnSurface(uint16_t bankHandle) {
    // The view is only needed until the copy is made. Unlocking it here gives back the lock taken
    // above, so counts read after this call compare the load alone.
    HostSurface view;
    EXPECT_TRUE(LockBankImage(host->runHeader()->applicationId, bankHandle, &view, 0));
    // Each surface has its own allocation, so its address stays the same when the vector grows.
    // Callers store that address in a foreign object as a plain number.
    surfaces.push_back(std::make_unique<HostSurface>());
    surfaces.back()->CopyFrom(&view, -1, -1);
    UnlockBankImage(&view);
    return surfaces.back().get();
  }

  StandinInstance* m = nullptr;
  std::vector<std::unique_ptr<HostSurface>> surfaces;
};

// Loads A, B and C, which puts the list in the order C, B, A. Taking out B unlinks a middle node,
// taking out C then moves the head to A, and each step must leave the remaining names, handles and
// sizes as they were.
TEST_F(Merisk, UnloadingFromTheHeadAndTheMiddleKeepsTheRestOfTheList) {
  Open();
  // No two images share a width or a height, so an expression that answered from the wrong node
  // would give a wrong number.
  const struct {
    const char* name;
    int32_t width, height;
  } images[] = {{"A", 3, 2}, {"B", 5, 1}, {"C", 2, 4}};
  for (const auto& im : images)
    LoadFile(File(std::string(im.name) + ".png", EncodePng(PlainImage(im.width, im.height, 0x204060))),
             im.name);
  EXPECT_EQ(host->CountEvents(m, kOnLoaded), 3);
  EXPECT_EQ(Count(), 3);
  uint32_t a = HandleOf("A"), b = HandleOf("B"), c = HandleOf("C");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && b != c && a != c);
  EXPECT_EQ(Text(kLoadedName), "C") << "newest first";
  EXPECT_EQ(uint32_t(host->Expression(m, kLoadedHandle).value), c);
  for (const auto& im : images) {
    SCOPED_TRACE(im.name);
    AceResult w = host->Expression(m, kWidth, {HostParam::Text(im.name)});
    EXPECT_EQ(w.value, im.width);
    EXPECT_FALSE(w.IsText()) << "a number, whatever its keyword";
    EXPECT_EQ(host->Expression(m, kHeight, {HostParam::Text(im.name)}).value, im.height);
    EXPECT_EQ(Text(kName, {HostParam::Int(int32_t(HandleOf(im.name)))}), im.name);
  }

  // C is still the head after this, so the last loaded name must not change.
  host->Action(m, kUnload, {HostParam::Text("B")});
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Text(kLoadedName), "C");
  // Now the head itself goes. A is the only node left, and the last loaded name and handle must
  // both move to it.
  host->Action(m, kUnload, {HostParam::Text("C")});
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Text(kLoadedName), "A");
  EXPECT_EQ(uint32_t(host->Expression(m, kLoadedHandle).value), a);
  EXPECT_EQ(HandleOf("A"), a);
  EXPECT_EQ(HandleOf("B"), 0u);
  EXPECT_EQ(HandleOf("C"), 0u);
  // The handle of an unloaded texture must no longer lead to a name, even though the number was
  // valid before.
  EXPECT_EQ(Text(kName, {HostParam::Int(int32_t(b))}), "");
  EXPECT_TRUE(glIsTexture(a));
  EXPECT_FALSE(glIsTexture(b));
  EXPECT_FALSE(glIsTexture(c));
  EXPECT_EQ(host->Expression(m, kWidth, {HostParam::Text("A")}).value, 3);
  EXPECT_EQ(host->Expression(m, kWidth, {HostParam::Text("B")}).value, 0);
  EXPECT_EQ(host->Expression(m, kHeight, {HostParam::Text("C")}).value, 0);

  // The list links again from the head and unloads its last node.
  LoadFile(File("D.png", EncodePng(PlainImage(1, 1, 0))), "D");
  // The list is D, A here, so A is the tail. The next call names a texture that was never loaded:
  // it must leave D in place and raise no failure event, which the last line of the test checks.
  host->Action(m, kUnload, {HostParam::Text("A")});
  host->Action(m, kUnload, {HostParam::Text("missing")});
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Text(kLoadedName), "D");
  uint32_t d = HandleOf("D");
  host->Action(m, kUnloadAll);
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(glIsTexture(d));
  EXPECT_EQ(Text(kLoadedName), "");
  EXPECT_EQ(host->Expression(m, kLoadedHandle).value, 0);
  EXPECT_EQ(host->CountEvents(m, kOnFailed), 0);
}

// Loads three times under one name. Each attempt reports success, yet only the first makes a
// texture, so the count stays 1 and the handle stays the same.
TEST_F(Merisk, AUsedNameKeepsItsTextureAndCountsAsLoaded) {
  Open();
  std::string file = File("a.png", EncodePng(PlainImage(2, 2, 0x102030)));
  LoadFile(file, "tex");
  uint32_t first = HandleOf("tex");
  // This image is 4 x 4 while the first is 2 x 2. The width of 2 checked below shows that the
  // first texture was not replaced.
  LoadFile(File("b.png", EncodePng(PlainImage(4, 4, 0x405060))), "tex");
  LoadFile(app->path() + "missing.png", "tex");  // the name is looked at first
  EXPECT_EQ(host->CountEvents(m, kOnLoaded), 3);
  EXPECT_EQ(host->CountEvents(m, kOnFailed), 0);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(HandleOf("tex"), first);
  EXPECT_EQ(host->Expression(m, kWidth, {HostParam::Text("tex")}).value, 2);
  // Names are case-sensitive.
  LoadFile(file, "Tex");
  EXPECT_EQ(Count(), 2);
}

// Compares the parameter types that the extension asked the host for, call by call. The list
// covers the latest call only: after the unload-all action, which takes no parameters, it must be
// empty.
TEST_F(Merisk, EveryActionParameterIsReadInItsHostFormInOrder) {
  Open();
  // Bank image 1 and table slot 3 are set up so that the load with fixed value 3 below finds an
  // object with an image.
  PutBankImage(*host, 1, PlainImage(2, 2, 0));
  host->SetObjectTableEntry(3, ForeignObject(*host, kAnimatedObjectId, 1));
  std::string file = File("a.png", EncodePng(PlainImage(1, 1, 0)));
  const std::vector<int32_t> five(5, kParamHost);
  host->Action(m, kLoadFile, MeriskLoad(HostParam::Text(file), "a"));
  EXPECT_EQ(host->askedTypes(), five);
  host->Action(m, kLoadObject, MeriskLoad(HostParam::Address(nullptr), "b"));
  EXPECT_EQ(host->askedTypes(), five) << "also when the load fails at once";
  host->Action(m, kLoadFixed, MeriskLoad(HostParam::Int(3), "c"));
  EXPECT_EQ(host->askedTypes(), five);
  host->Action(m, kUnload, {HostParam::Text("a")});
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{kParamHost});
  host->Action(m, kUnloadAll);
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{});
  host->Expression(m, kHandle, {HostParam::Text("c")});
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{kParamExprText});
  host->Expression(m, kName, {HostParam::Int(0)});
  EXPECT_EQ(host->askedTypes(), std::vector<int32_t>{kParamInt});
  EXPECT_EQ(host->Condition(m, kOnLoaded), 1);
  EXPECT_EQ(host->Condition(m, kOnFailed), 1);
}

// Other objects' images, by object parameter (action 3) or by fixed value (action 4).
enum class Via { Object, FixedValue };
// What the image field of the foreign object holds: the handle 4, which has an image, the handle
// 5, which has none, the address of a surface, or zero.
enum class Content { BankImage, MissingBankImage, Surface, NullSurface };

// One row of the table below. The text in what also becomes part of the test name, so it must be
// unique and made of letters, digits and underscores.
struct ForeignCase {
  const char* what;
  uint32_t identifier;
  Content content;
  Via via;
  bool loads;
};

class MeriskForeignObject : public Merisk, public ::testing::WithParamInterface<ForeignCase> {};

// Builds a foreign object for the row, loads from it by the row's route and checks events, count
// and locks. When the load should work, it also checks size and texels. Exactly one of the two
// events must come, once.
TEST_P(MeriskForeignObject, LoadsOnlyWhatItAccepts) {
  const ForeignCase& c = GetParam();
  Open();
  TestImage image = PlainImage(5, 3, 0x00FF00);
  // The whole picture has the key colour, so every texel must come out with alpha 0. A load that
  // ignored the key would give 0xFF instead.
  image.transparent = 0x00FF00;
  PutBankImage(*host, 4, image);
  uint32_t value = 0;
  switch (c.content) {
    case Content::BankImage: value = 4; break;
    case Content::MissingBankImage: value = 5; break;
    // OwnSurface copies bank image 4, so that image must already be in the bank. The object's
    // field is four bytes wide, so the address has to fit in 32 bits.
    case Content::Surface: value = uint32_t(uintptr_t(OwnSurface(4))); break;
    case Content::NullSurface: value = 0; break;
  }
  HostObjectHeader* object = ForeignObject(*host, c.identifier, value);
  // Read after the surface and the object are made, so that a difference later can only come from
  // the load. The counts must match again whether the load works or fails.
  LockCounts before = ReadLockCounts();
  if (c.via == Via::Object) {
    host->Action(m, kLoadObject, MeriskLoad(HostParam::Address(object), "t"));
  } else {
    // Only the low 16 bits of the fixed value index the table.
    host->SetObjectTableEntry(0x0042, object);
    host->Action(m, kLoadFixed, MeriskLoad(HostParam::Int(0x00370042), "t"));
  }
  EXPECT_EQ(host->CountEvents(m, kOnLoaded), c.loads ? 1 : 0);
  EXPECT_EQ(host->CountEvents(m, kOnFailed), c.loads ? 0 : 1);
  EXPECT_EQ(Count(), c.loads ? 1 : 0);
  EXPECT_EQ(ReadLockCounts(), before);
  if (c.loads) {
    uint32_t t = HandleOf("t");
    EXPECT_TRUE(glIsTexture(t));
    EXPECT_EQ(host->Expression(m, kWidth, {HostParam::Text("t")}).value, 5);
    EXPECT_EQ(host->Expression(m, kHeight, {HostParam::Text("t")}).value, 3);
    EXPECT_EQ(TextureTexels(t), ExpectedTexels(image, true)) << "keyed by the object's colour";
  }
}

constexpr uint32_t kAnimated = kAnimatedObjectId, kSurface = kSurfaceObjectId,
                   kOverlay = kOverlayObjectId;
// The overlay rows show that the route matters: the same kind of object is refused as an object
// parameter and accepted by fixed value. The rows with an unknown identifier carry a real surface,
// so the identifier alone must make them fail.
const ForeignCase kForeignCases[] = {
    {"AnimatedObject", kAnimated, Content::BankImage, Via::Object, true},
    {"AnimatedObjectByFixedValue", kAnimated, Content::BankImage, Via::FixedValue, true},
    {"AnimatedObjectWithoutBankImage", kAnimated, Content::MissingBankImage, Via::Object, false},
    {"SurfaceObject", kSurface, Content::Surface, Via::Object, true},
    {"SurfaceObjectByFixedValue", kSurface, Content::Surface, Via::FixedValue, true},
    {"SurfaceObjectWithoutSurface", kSurface, Content::NullSurface, Via::Object, false},
    {"OverlayObjectRefusedAsObject", kOverlay, Content::Surface, Via::Object, false},
    {"OverlayObjectByFixedValue", kOverlay, Content::Surface, Via::FixedValue, true},
    {"OverlayObjectWithoutSurface", kOverlay, Content::NullSurface, Via::FixedValue, false},
    {"UnknownIdentifier", FourCC("TSRO"), Content::Surface, Via::Object, false},
    {"UnknownIdentifierByFixedValue", 0x12345678, Content::Surface, Via::FixedValue, false},
    {"IdentifierInTheOtherByteOrder", FourCC("SPRI"), Content::BankImage, Via::Object, false},
};
INSTANTIATE_TEST_SUITE_P(Merisk, MeriskForeignObject, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.what); });

// A fixed value picks its slot by the low 16 bits: 0x00050006 means slot 6, which is empty, and
// 0xFFFF0005 means slot 5, which holds the object.
TEST_F(Merisk, FixedValuesThatNameNoObjectFail) {
  Open();
  PutBankImage(*host, 4, PlainImage(2, 2, 0));
  host->SetObjectTableEntry(0x0005, ForeignObject(*host, kAnimatedObjectId, 4));
  const struct {
    const char* what;
    int32_t fixed;
    bool loads;
  } cases[] = {
      {"empty slot", 0x0006, false},
      {"high bits that would name slot 5", 0x00050006, false},
      {"slot 5 under other high bits", int32_t(0xFFFF0005), true},
      {"last slot, empty", 0xFFFF, false},
  };
  // Event counts keep growing through the loop, so the expected numbers are running totals and not
  // values per row.
  int loaded = 0, failed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row uses its own text as texture name. With a shared name, rows after a successful load
    // would count as loaded without looking at the slot.
    host->Action(m, kLoadFixed, MeriskLoad(HostParam::Int(c.fixed), c.what));
    (c.loads ? loaded : failed) += 1;
    EXPECT_EQ(host->CountEvents(m, kOnLoaded), loaded);
    EXPECT_EQ(host->CountEvents(m, kOnFailed), failed);
    EXPECT_EQ(HandleOf(c.what) != 0, c.loads);
  }
  // Without an object table at all.
  host->runHeader()->objectTable = nullptr;
  // Slot 5 gave a texture in the loop, and the name is a new one, so this failure comes from the
  // null table alone.
  host->Action(m, kLoadFixed, MeriskLoad(HostParam::Int(5), "no table"));
  EXPECT_EQ(host->CountEvents(m, kOnFailed), failed + 1);
}

// Files and parameters that cannot give a texture: "On loading failed", and the list
// keeps what it had.
TEST_F(Merisk, BadFilesAndMissingParametersFailWithNothingLost) {
  Open();
  // This texture is the one that must survive every failing row. Its pixels all differ, so damage
  // to it would show in the comparison after the loop.
  LoadFile(File("keep.png", EncodePng(AsymmetricImage(false))), "keep");
  uint32_t keep = HandleOf("keep");
  ASSERT_NE(keep, 0u);

  std::string png = EncodePng(PlainImage(8, 8, 0x808080));
  std::string huge = png;  // the header claims 100000 x 100000 pixels
  const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
  // In a PNG file the width starts at byte 16 and the height at byte 20, both with the high byte
  // first. The bytes 00 01 86 A0 make 0x186A0, which is 100000.
  huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  // The rows reuse the name "t" because none of them may create it. The last row points at a good
  // file, so the missing name must be the cause of its failure.
  const struct {
    const char* what;
    HostParam file;
    HostParam name;
  } cases[] = {
      {"missing file", HostParam::Text(app->path() + "images\\none.png"), HostParam::Text("t")},
      {"truncated PNG", HostParam::Text(File("cut.png", png.substr(0, png.size() / 2))),
       HostParam::Text("t")},
      {"zero-sized file", HostParam::Text(File("empty.png", "")), HostParam::Text("t")},
      {"not an image", HostParam::Text(File("notes.png", "these are not pixels\r\n")),
       HostParam::Text("t")},
      {"huge image", HostParam::Text(File("huge.png", huge)), HostParam::Text("t")},
      {"folder", HostParam::Text(app->path() + "images"), HostParam::Text("t")},
      {"empty file name", HostParam::Text(""), HostParam::Text("t")},
      {"no file name", HostParam::Address(nullptr), HostParam::Text("t")},
      {"no texture name", HostParam::Text(app->path() + "images\\keep.png"),
       HostParam::Address(nullptr)},
  };
  int failed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LockCounts before = ReadLockCounts();
    // The parameters are listed by hand because MeriskLoad takes the name as a string and could
    // not pass the null address of the last row.
    host->Action(m, kLoadFile, {c.file, c.name, HostParam::Int(3), HostParam::Int(3), HostParam::Int(1)});
    // EXPECT_EQ evaluates its arguments once, so the increment counts one failure per row. The
    // single loaded event checked next belongs to "keep".
    EXPECT_EQ(host->CountEvents(m, kOnFailed), ++failed);
    EXPECT_EQ(host->CountEvents(m, kOnLoaded), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(HandleOf("keep"), keep);
    EXPECT_EQ(HandleOf("t"), 0u);
    EXPECT_EQ(Text(kLoadedName), "keep");
    EXPECT_EQ(ReadLockCounts(), before);
  }
  // No key applies to a texture loaded from a file, so even the pixel in the image's transparent
  // colour is expected with alpha 0xFF.
  EXPECT_EQ(TextureTexels(keep), ExpectedTexels(AsymmetricImage(false), false));
  // A null name must match nothing: the unload leaves the one texture in the list, and the
  // expressions give 0.
  host->Action(m, kUnload, {HostParam::Address(nullptr)});
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(host->Expression(m, kHandle, {HostParam::Address(nullptr)}).value, 0);
  EXPECT_EQ(host->Expression(m, kWidth, {HostParam::Address(nullptr)}).value, 0);
}

// Loads one file under three names, which makes three textures, and destroys the instance without
// unloading them. The check before the destruction proves that the names were real textures, so a
// false answer afterwards means they were deleted.
TEST_F(Merisk, DestroyDeletesEveryTexture) {
  Open();
  std::string file = File("a.png", EncodePng(PlainImage(2, 2, 0)));
  std::vector<uint32_t> names;
  for (const char* name : {"a", "b", "c"}) {
    LoadFile(file, name);
    names.push_back(HandleOf(name));
  }
  for (uint32_t n : names) ASSERT_TRUE(glIsTexture(n));
  host->DestroyInstance(m);
  for (uint32_t n : names) EXPECT_FALSE(glIsTexture(n)) << n;
}

}  // namespace
