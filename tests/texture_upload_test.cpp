// The upload both texture objects share, seen through each of their ways in: orientation,
// byte order, alpha from the alpha plane or the colour key, every filter, wrap and mipmap
// setting, whatever the host's pitch says above 0, the uploads that must make no texture,
// and Kolvane's loads that go on without an image.
#include <windows.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "host_surface.h"
#include "hooks.h"
#include "texture_support.h"

namespace {

enum class Source { Bank, PngFile, BmpFile, AnimatedObject, SurfaceObject, OverlayByFixedValue };

// Every texture name of the current context (names are handed out from 1 up).
std::vector<GLuint> TextureNamesInUse() {
  std::vector<GLuint> names;
  // glIsTexture answers true only for names that have been bound at least once, so a name merely
  // generated does not show up here. Names from 4096 up are not looked at.
  for (GLuint n = 1; n < 4096; ++n)
    if (glIsTexture(n)) names.push_back(n);
  return names;
}

const char* SourceName(Source s) {
  switch (s) {
    case Source::Bank: return "KolvaneBank";
    case Source::PngFile: return "MeriskPng";
    case Source::BmpFile: return "MeriskBmp";
    case Source::AnimatedObject: return "MeriskAnimated";
    case Source::SurfaceObject: return "MeriskSurface";
    case Source::OverlayByFixedValue: return "MeriskOverlay";
  }
  return "?";
}

// For Source::Bank failedEvents stays 0 whatever happens, since LoadThrough counts only the loaded
// event there.
struct Outcome {
  uint32_t texture = 0;  // 0: none made
  int loadedEvents = 0;
  int failedEvents = 0;
};

constexpr uint16_t kImageHandle = 7;
// LoadThrough registers the overlay object in this slot and passes 0x7A000000 | 0x0123 =
// 0x7A000123 as the fixed value, so both uses must keep the same slot.
constexpr uint16_t kTableSlot = 0x0123;

class TextureUpload : public RenderWindowTest {
 protected:
  void SetUp() override {
    // Comes before the base class sets up its host, so that no switch left on by an earlier test
    // affects this one.
    HxStandinReset();
    RenderWindowTest::SetUp();
    kolvane = &Load("Kolvane.hxo");
    merisk = &Load("Merisk.hxo");
  }
  void TearDown() override {
    RenderWindowTest::TearDown();
    // The surfaces go only after the base class has torn down, because the foreign objects made in
    // LoadThrough hold their raw addresses.
    surfaces.clear();
    HxStandinReset();
  }

  // Makes what the source needs of the image (bank image, file, object surface).
  void Prepare(Source source, const TestImage& image) {
    // The animated object shares the bank's case because it names its picture by bank image
    // handle, while the surface and overlay objects point to a HostSurface of their own.
    switch (source) {
      case Source::Bank:
      case Source::AnimatedObject:
        PutBankImage(*host, kImageHandle, image);
        break;
      case Source::PngFile:
        file = app->WriteFile("images\\picture.png", EncodePng(image));
        break;
      case Source::BmpFile:
        file = app->WriteFile("images\\picture.bmp", EncodeBmp(image));
        break;
      case Source::SurfaceObject:
      case Source::OverlayByFixedValue: {
        // The object's own surface: a copy of a bank image, with its plane and key.
        PutBankImage(*host, kImageHandle, image);
        HostSurface view;
        // ASSERT_TRUE compiles only in a function returning void, which is why Prepare reports
        // nothing to its caller.
        ASSERT_TRUE(LockBankImage(host->runHeader()->applicationId, kImageHandle, &view, 0));
        // Held by pointer so that the surface's address stays the same when the vector grows;
        // LoadThrough hands that address to the object as a 32-bit number.
        surfaces.push_back(std::make_unique<HostSurface>());
        surfaces.back()->CopyFrom(&view, -1, -1);
        // Undone here so that the lock counts a test reads after Prepare hold no open lock from
        // the preparation.
        UnlockBankImage(&view);
        break;
      }
    }
  }

  // One load through the source with Merisk's filter and repeat bits.
  Outcome LoadThrough(Source source, int32_t filter = 0, int32_t repeat = 0, int32_t mipmap = 0) {
    Outcome out;
    if (source == Source::Bank) {
      // Kolvane copies its settings from the stored record when the instance is created, so they
      // have to be in the record beforehand. Merisk's bits are split for it: filter 2 gives
      // minFilter 0 and magFilter 1, repeat 1 gives wrapS 1 and wrapT 0.
      std::vector<uint8_t> record = KolvaneRecord({BankEntry(
          kImageHandle, "picture", filter & 1, (filter >> 1) & 1, mipmap, repeat & 1, (repeat >> 1) & 1)});
      StandinInstance* k = CreateKolvane(*host, *kolvane, record);
      host->Action(k, kolvane_ace::kLoadByIndex, {}, 0);
      // Index 0 is the record's only entry; its handle reads 0 when the load left no texture.
      out.texture = uint32_t(host->Expression(k, kolvane_ace::kHandleFromIndex, {HostParam::Int(0)}).value);
      out.loadedEvents = host->CountEvents(k, kolvane_ace::kOnLoaded);
      return out;
    }
    StandinInstance* m = CreateMerisk(*host, *merisk);
    HostParam from;
    int32_t action = merisk_ace::kLoadObject;
    switch (source) {
      case Source::PngFile:
      case Source::BmpFile:
        from = HostParam::Text(file);
        action = merisk_ace::kLoadFile;
        break;
      case Source::AnimatedObject:
        from = HostParam::Address(ForeignObject(*host, kAnimatedObjectId, kImageHandle));
        break;
      case Source::SurfaceObject:
        from = HostParam::Address(
            ForeignObject(*host, kSurfaceObjectId, uint32_t(uintptr_t(surfaces.back().get()))));
        break;
      case Source::OverlayByFixedValue:
        host->SetObjectTableEntry(
            kTableSlot,
            ForeignObject(*host, kOverlayObjectId, uint32_t(uintptr_t(surfaces.back().get()))));
        from = HostParam::Int(0x7A000000 | kTableSlot);
        action = merisk_ace::kLoadFixed;
        break;
      // Already returned above; listed so that the switch names every Source.
      case Source::Bank:
        break;
    }
    // The fixed name "picture" cannot meet an older texture, because each call loads into a Merisk
    // instance of its own.
    host->Action(m, action, MeriskLoad(from, "picture", filter, repeat, mipmap));
    out.texture = uint32_t(host->Expression(m, merisk_ace::kHandle, {HostParam::Text("picture")}).value);
    out.loadedEvents = host->CountEvents(m, merisk_ace::kOnLoaded);
    out.failedEvents = host->CountEvents(m, merisk_ace::kOnFailed);
    return out;
  }

  StandinModule* kolvane = nullptr;
  StandinModule* merisk = nullptr;
  std::string file;
  // Prepare appends and LoadThrough uses the last one, so a test may prepare several sources in
  // turn.
  std::vector<std::unique_ptr<HostSurface>> surfaces;
};

// --- texels -----------------------------------------------------------------------------

struct TexelCase {
  Source source;
  bool alphaPlane;
  bool keyApplies;  // files have no colour key
  int32_t pitch;    // what GetPitch answers; 0: the image's own (width * 4)
};

std::string TexelCaseName(const ::testing::TestParamInfo<TexelCase>& info) {
  const TexelCase& c = info.param;
  // Rows of the 3-pixel test image take 12 bytes, so a pitch of 24 is named padded and 4 or 1
  // short. The suffix also keeps the test names distinct, which the test library requires.
  const char* pitch = c.pitch == 0 ? "" : c.pitch > 12 ? "_PaddedPitch" : "_ShortPitch";
  return std::string(SourceName(c.source)) + (c.alphaPlane ? "_AlphaPlane" : "_NoAlphaPlane") +
         pitch;
}

class TexelsOfAnUpload : public TextureUpload, public ::testing::WithParamInterface<TexelCase> {};

TEST_P(TexelsOfAnUpload, KeepOrientationByteOrderAndTheRightAlpha) {
  const TexelCase& c = GetParam();
  Open();
  // The first argument turns the override on. A case with pitch 0 leaves it off and so runs with
  // the host's own answer.
  HxStandinSetPitch(c.pitch != 0, c.pitch);
  TestImage image = AsymmetricImage(c.alphaPlane);
  Prepare(c.source, image);
  // Read after Prepare, so that a surface kept alive for the object is part of the baseline and
  // not taken for a leftover.
  LockCounts before = ReadLockCounts();

  Outcome out = LoadThrough(c.source);
  ASSERT_NE(out.texture, 0u);
  EXPECT_EQ(out.loadedEvents, 1);
  EXPECT_EQ(out.failedEvents, 0);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(uint32_t(bound), out.texture) << "the new texture stays bound";
  EXPECT_EQ(LevelWidth(out.texture, 0), 3);
  EXPECT_EQ(LevelHeight(out.texture, 0), 2);
  // The expected texels come from the image alone, so a pitch of 24 or 4 has to give the same
  // result as the true 12 bytes per row.
  EXPECT_EQ(TextureTexels(out.texture), ExpectedTexels(image, c.keyApplies));
  EXPECT_EQ(ReadLockCounts(), before) << "surfaces destroyed, every lock undone";
}

// The test images are 3 pixels wide: rows of 12 bytes, whatever the pitch says.
const TexelCase kTexelCases[] = {
    {Source::Bank, false, true, 0},
    {Source::Bank, true, true, 0},
    {Source::Bank, false, true, 24},
    {Source::Bank, true, true, 24},
    {Source::Bank, false, true, 4},
    {Source::PngFile, false, false, 0},
    {Source::PngFile, true, false, 0},
    {Source::PngFile, false, false, 24},
    {Source::PngFile, false, false, 4},
    {Source::BmpFile, false, false, 0},
    {Source::AnimatedObject, false, true, 0},
    {Source::AnimatedObject, true, true, 0},
    {Source::AnimatedObject, false, true, 24},
    {Source::SurfaceObject, false, true, 0},
    {Source::SurfaceObject, true, true, 0},
    {Source::SurfaceObject, false, true, 24},
    {Source::SurfaceObject, true, true, 1},
    {Source::OverlayByFixedValue, false, true, 0},
    {Source::OverlayByFixedValue, true, true, 0},
};
INSTANTIATE_TEST_SUITE_P(BothObjects, TexelsOfAnUpload, ::testing::ValuesIn(kTexelCases),
                         TexelCaseName);

// --- settings ---------------------------------------------------------------------------

class SettingsOfAnUpload : public TextureUpload, public ::testing::WithParamInterface<Source> {};

// Every combination of the two filters, the two wrap directions and mipmaps.
TEST_P(SettingsOfAnUpload, EachFilterWrapAndMipmapSettingReachesTheTexture) {
  Open();
  Prepare(GetParam(), AsymmetricImage(false));
  for (int32_t combination = 0; combination < 32; ++combination) {
    // Five bits cover all 32 settings: bits 0 and 1 are the filter, 2 and 3 the repeat, 4 the
    // mipmap flag. Combination 22 is filter 2, repeat 1, mipmap 1: nearest minifying with mipmaps,
    // linear magnifying, S repeated and T clamped.
    int32_t filter = combination & 3, repeat = (combination >> 2) & 3, mipmap = combination >> 4;
    SCOPED_TRACE("filter " + std::to_string(filter) + " repeat " + std::to_string(repeat) +
                 " mipmap " + std::to_string(mipmap));
    host->ClearEvents();
    Outcome out = LoadThrough(GetParam(), filter, repeat, mipmap);
    ASSERT_NE(out.texture, 0u);
    // Mipmaps change only the minifying filter, as OpenGL has no mipmapped magnifying one. The
    // filter bit chooses how texels are read within a level; blending between levels is linear in
    // both cases.
    int32_t minFilter = mipmap ? (filter & 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                               : (filter & 1 ? GL_LINEAR : GL_NEAREST);
    EXPECT_EQ(TextureParameter(out.texture, GL_TEXTURE_MIN_FILTER), minFilter);
    EXPECT_EQ(TextureParameter(out.texture, GL_TEXTURE_MAG_FILTER),
              filter & 2 ? GL_LINEAR : GL_NEAREST);
    EXPECT_EQ(TextureParameter(out.texture, GL_TEXTURE_WRAP_S), repeat & 1 ? GL_REPEAT : GL_CLAMP);
    EXPECT_EQ(TextureParameter(out.texture, GL_TEXTURE_WRAP_T), repeat & 2 ? GL_REPEAT : GL_CLAMP);
    if (mipmap) {
      EXPECT_TRUE(HasFullMipmapChain(out.texture));
    } else {
      EXPECT_EQ(LevelWidth(out.texture, 1), 0) << "no level 1 without mipmaps";
      // PngFile is the only file source in this suite. Adding BmpFile to the values below would
      // need it excluded here too, since files carry no colour key.
      bool keyApplies = GetParam() != Source::PngFile;
      EXPECT_EQ(TextureTexels(out.texture), ExpectedTexels(AsymmetricImage(false), keyApplies));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothObjects, SettingsOfAnUpload,
                         ::testing::Values(Source::Bank, Source::PngFile, Source::SurfaceObject),
                         [](const auto& info) { return std::string(SourceName(info.param)); });

// --- uploads that make no texture ---------------------------------------------------------

enum class Refusal { PitchZero, LockFails, TooWideForOpenGL };

struct RefusalCase {
  Refusal refusal;
  Source source;
};

class RefusedUpload : public TextureUpload, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void Switch(bool on) {
    switch (GetParam().refusal) {
      // Here 0 is an answer forced on the host, unlike in TexelCase, where a pitch of 0 means no
      // override.
      case Refusal::PitchZero: HxStandinSetPitch(on, 0); break;
      case Refusal::LockFails: HxStandinSetLockFails(on); break;
      // Needs no switch: the image itself is made too wide.
      case Refusal::TooWideForOpenGL: break;
    }
  }
};

TEST_P(RefusedUpload, MakesNoTextureAndReportsNoLoad) {
  const RefusalCase& c = GetParam();
  Open();
  TestImage image = AsymmetricImage(false);
  if (c.refusal == Refusal::TooWideForOpenGL) {
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    // One pixel beyond the limit this context reports, and one row high so that the image stays
    // small: with a limit of 16384 it is 16385 by 1.
    image = PlainImage(max + 1, 1, 0x336699);
  }
  // Prepare runs before the switch goes on, because for the surface sources it locks a bank image
  // itself and must succeed.
  Prepare(c.source, image);
  LockCounts before = ReadLockCounts();
  std::vector<GLuint> names = TextureNamesInUse();

  Switch(true);
  Outcome out = LoadThrough(c.source);
  // Off again at once, so that the checks below see a host that behaves normally.
  Switch(false);
  EXPECT_EQ(out.texture, 0u);
  EXPECT_EQ(out.loadedEvents, 0);
  EXPECT_EQ(out.failedEvents, c.source == Source::Bank ? 0 : 1);
  EXPECT_EQ(ReadLockCounts(), before);
  EXPECT_EQ(TextureNamesInUse(), names) << "the name made for the upload is deleted again";
  // LoadThrough does not return its instance, so the last one in the host's list is taken.
  StandinInstance* last = host->instances().back().get();
  if (c.source == Source::Bank) {
    // LoadEntry sets the entry's texture and the loaded count only after the upload was accepted,
    // so both must still read as before the load.
    EXPECT_EQ(host->Condition(last, kolvane_ace::kIsLoadedByIndex, {}, 0), 0);
    EXPECT_EQ(host->Expression(last, kolvane_ace::kLoadedTextures).value, 0);
  } else {
    EXPECT_EQ(host->Expression(last, merisk_ace::kTextures).value, 0);
    EXPECT_EQ(host->Expression(last, merisk_ace::kLoadedHandle).value, 0);
  }
}

// Kolvane goes on without an image when its pitch stops the upload (below).
const RefusalCase kRefusals[] = {
    {Refusal::PitchZero, Source::PngFile},
    {Refusal::PitchZero, Source::SurfaceObject},
    {Refusal::LockFails, Source::Bank},
    {Refusal::LockFails, Source::PngFile},
    {Refusal::LockFails, Source::AnimatedObject},
    {Refusal::TooWideForOpenGL, Source::Bank},
    {Refusal::TooWideForOpenGL, Source::SurfaceObject},
};
std::string RefusalCaseName(const ::testing::TestParamInfo<RefusalCase>& info) {
  // Indexed by the enumerator's value, so the order must follow Refusal: LockFails is 1 and picks
  // the second string.
  const char* refusal[] = {"PitchZero", "LockFails", "TooWideForOpenGL"};
  return std::string(refusal[int(info.param.refusal)]) + "_" + SourceName(info.param.source);
}
INSTANTIATE_TEST_SUITE_P(BothObjects, RefusedUpload, ::testing::ValuesIn(kRefusals),
                         RefusalCaseName);

// --- Kolvane's loads without an image ----------------------------------------------------

// Its bank image cannot be attached, or the host's pitch stops the upload: the entry keeps
// its texture name, holding no image, and counts as loaded; games wait for the event.
struct NoImageCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must differ from
  // case to case.
  const char* what;
  bool bankImage;  // the bank holds the entry's image
  int32_t pitch;   // what GetPitch answers while loading, with the image
};

class BankLoadWithoutAnImage : public TextureUpload,
                               public ::testing::WithParamInterface<NoImageCase> {};

TEST_P(BankLoadWithoutAnImage, KeepsItsTextureCountsAsLoadedAndRaisesTheEvent) {
  using namespace kolvane_ace;
  const NoImageCase& c = GetParam();
  Open();
  // Otherwise the bank stays empty, and the copy of the bank image fails before any pitch matters.
  if (c.bankImage) Prepare(Source::Bank, AsymmetricImage(false));
  LockCounts before = ReadLockCounts();
  HxStandinSetPitch(c.bankImage, c.pitch);
  Outcome out = LoadThrough(Source::Bank);
  HxStandinSetPitch(0, 0);

  ASSERT_NE(out.texture, 0u);
  EXPECT_EQ(out.loadedEvents, 1);
  // Holds because the load binds the name before it tries to copy the image; a name never bound
  // would not count as a texture.
  EXPECT_TRUE(glIsTexture(out.texture));
  EXPECT_EQ(LevelWidth(out.texture, 0), 0) << "no image uploaded";
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(uint32_t(bound), out.texture) << "the texture stays bound";
  EXPECT_EQ(ReadLockCounts(), before) << "surfaces destroyed, every lock undone";
  StandinInstance* k = host->instances().back().get();
  // Index 0 is passed to every expression, also to kLoadedTextures, which the refusal test reads
  // without a parameter.
  auto expr = [&](int32_t n) { return host->Expression(k, n, {HostParam::Int(0)}).value; };
  EXPECT_EQ(host->Condition(k, kIsLoadedByIndex, {}, 0), 1);
  EXPECT_EQ(expr(kLoadedTextures), 1);
  EXPECT_EQ(expr(kLoadedIndex), 0);
  EXPECT_EQ(uint32_t(expr(kLoadedHandle)), out.texture);
  // The size is that of the bank image, not of the texture: 3 by 2 although the texture is empty,
  // and 0 when the bank has no such image.
  EXPECT_EQ(expr(kWidthFromIndex), c.bankImage ? 3 : 0);
  EXPECT_EQ(expr(kHeightFromIndex), c.bankImage ? 2 : 0);

  // An entry without an image must still unload like any other: its name is deleted and the count
  // falls back to 0.
  host->Action(k, kUnloadByIndex, {}, 0);
  EXPECT_FALSE(glIsTexture(out.texture));
  EXPECT_EQ(expr(kLoadedTextures), 0);
}

const NoImageCase kNoImageCases[] = {
    {"BankImageMissing", false, 0},
    {"PitchZero", true, 0},
    {"PitchNegative", true, -12},
};
INSTANTIATE_TEST_SUITE_P(Kolvane, BankLoadWithoutAnImage, ::testing::ValuesIn(kNoImageCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Without a current context nothing can be made; nothing is recorded either.
TEST_F(TextureUpload, WithoutAContextNoTextureIsRecorded) {
  // This test never calls Open; the assertion makes sure that no context is current after all, or
  // the checks below would prove nothing.
  ASSERT_EQ(wglGetCurrentContext(), nullptr);
  for (Source source : {Source::Bank, Source::PngFile, Source::SurfaceObject}) {
    SCOPED_TRACE(SourceName(source));
    host->ClearEvents();
    Prepare(source, AsymmetricImage(false));
    Outcome out = LoadThrough(source);
    EXPECT_EQ(out.texture, 0u);
    EXPECT_EQ(out.loadedEvents, 0);
    EXPECT_EQ(out.failedEvents, source == Source::Bank ? 0 : 1);
  }
}

}  // namespace
