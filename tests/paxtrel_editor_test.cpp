// Paxtrel's editor side: menus, AceInfo records, texts and titles within their buffers, the
// depth-sorting property through the host's services, the stored record, the icon and the
// picture in the frame editor.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "checked_call.h"
#include "host_surface.h"
#include "hooks.h"
#include "sprites3d/paxtrel.h"
#include "standin_gtest.h"

namespace {

// Loads a fresh Paxtrel.hxo and a fresh host for a test and gives it an edit record with its size
// and version filled in. Exports are called by name through module->Call with 32-bit words, so
// pointers passed as arguments must fit in 32 bits.
class PaxtrelEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<StandinModule>(app.Install("Paxtrel.hxo"));
    // A failed load returns from SetUp here, so host stays null; TearDown copes, because resetting
    // an empty unique_ptr does nothing.
    ASSERT_TRUE(module->loaded());
    host = std::make_unique<StandinRuntime>();
    ed = PaxtrelEditData{};
    ed.header.editSize = sizeof ed;
    ed.header.editVersion = 1;
  }
  void TearDown() override {
    host.reset();
    module.reset();
    HxStandinReset();
  }
  uint32_t Services() { return Word(host->services()); }
  // Calls an export whose last two arguments are a buffer and its size, with leading holding
  // whatever comes before them. The returned text shows what was written, and the optional result
  // receives the export's own return value.
  std::string Text(const char* exportName, std::initializer_list<uint32_t> leading, int32_t size,
                   uint32_t* result = nullptr) {
    // The 16 extra bytes are a guard. With size 5 the buffer has 21 bytes, and bytes 5 to 20 must
    // still be '#' after the call.
    std::vector<char> buffer(size_t(size) + 16, '#');
    std::vector<uint32_t> args(leading);
    args.push_back(Word(buffer.data()));
    args.push_back(uint32_t(size));
    uint32_t r = module->Call(exportName, args.data(), uint32_t(args.size()));
    if (result) *result = r;
    for (size_t i = size_t(size); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], '#') << exportName << " wrote past its buffer of " << size;
    if (size == 0) {
      EXPECT_EQ(buffer[0], '#') << exportName << " wrote into a buffer of 0";
      return "";
    }
    // strnlen bounds the read when no terminator was written. The '#' fill then shows up in the
    // text, so an expected "" with a size above 0 also proves that the export wrote a terminator.
    return std::string(buffer.data(), strnlen(buffer.data(), size_t(size)));
  }

  AppFolder app;
  std::unique_ptr<StandinModule> module;
  std::unique_ptr<StandinRuntime> host;
  PaxtrelEditData ed{};
};

// --- menus ------------------------------------------------------------------------------

// One line per item: "text>" opens a popup, "text [id]" is an item, "-" a separator;
// two blanks of indentation per level.
void DescribeMenu(HMENU menu, int depth, std::vector<std::string>& out) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    std::string indent(size_t(depth) * 2, ' ');
    // GetMenuItemID returns 0 for a separator and -1 for an item that opens a popup, and the
    // branches below rest on that. A real command with the id 0 would be listed as a separator.
    UINT id = GetMenuItemID(menu, i);
    char text[128] = {};
    GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
    if (id == 0) {
      out.push_back(indent + "-");
    } else if (id == UINT(-1)) {
      out.push_back(indent + text + ">");
      DescribeMenu(GetSubMenu(menu, i), depth + 1, out);
    } else {
      out.push_back(indent + text + " [" + std::to_string(id) + "]");
    }
  }
}

// The tree is compared as a whole, so order, spelling, trailing dots and separators count. The ids
// 25000 to 25029 don't follow the menu order: 25027 comes first, so an action's code can't be
// taken from its position.
const std::vector<std::string> kActionMenu = {
    "Properties>",
    "  Depth sorting>",
    "    Enable [25027]",
    "    Disable [25028]",
    "Sprites>",
    "  New sprite... [25000]",
    "  -",
    "  Texture handle request>",
    "    Pass texture handle... [25029]",
    "  -",
    "  Select sprite... [25001]",
    "  Set texture handle... [25002]",
    "  Set angle offset... [25003]",
    "  -",
    "  Delete sprite [25004]",
    "  Delete all sprites [25005]",
    "Objects>",
    "  Add object... [25006]",
    "  Remove object [25007]",
    "  Remove all objects [25008]",
    "  Object selection>",
    "    Select object... [25009]",
    "    Loop through objects [25010]",
    "  -",
    "  Visibility>",
    "    Show [25011]",
    "    Hide [25012]",
    "    -",
    "    Blend mode>",
    "      Alpha [25013]",
    "      Addative [25014]",
    "    Transparency... [25015]",
    "  Position>",
    "    Set X coordinate... [25016]",
    "    Set Y coordinate... [25017]",
    "    Set Z coordinate... [25018]",
    "  Set angle... [25019]",
    "  Scale>",
    "    Set X scale... [25020]",
    "    Set Y scale... [25021]",
    "    -",
    "    Uniform scale... [25022]",
    "  Animation>",
    "    Start... [25023]",
    "    Stop [25024]",
    "    -",
    "    Set frame... [25025]",
    "  -",
    "  Render objects [25026]",
    "-",
};

// The texture request has the highest id but stands first; its code is still 26002 - 26000 = 2.
const std::vector<std::string> kConditionMenu = {
    "Sprites>",
    "  On texture handle request [26002]",
    "Objects>",
    "  On object loop [26000]",
    "  On animation finished [26001]",
};

// The 17 ids run from 27000 to 27016, and the last of them is again the first item in the menu.
const std::vector<std::string> kExpressionMenu = {
    "Sprites>",
    "  Texture handle request>",
    "    Texture index [27016]",
    "  -",
    "  Number of sprites [27000]",
    "  -",
    "  Sprite name [27001]",
    "  Number of directions [27002]",
    "  Number of frames [27003]",
    "  Angle offset [27004]",
    "Objects>",
    "  Number of objects [27005]",
    "  Object ID [27006]",
    "  -",
    "  Visibility>",
    "    Get transparency [27007]",
    "  Position>",
    "    Get X position [27008]",
    "    Get Y position [27009]",
    "    Get Z position [27010]",
    "  Get angle [27011]",
    "  Scale>",
    "    Get X scale [27012]",
    "    Get Y scale [27013]",
    "  Animation>",
    "    Current frame [27014]",
    "  -",
    "  Binding>",
    "    Get ID [27015]",
    "-",
};

// Ties a menu export to the export that turns its ids into codes. The ids it accepts run from base
// to base + count - 1, so adding an ACE means changing both the tree and count.
struct MenuKind {
  const char* menuExport;
  const char* codeExport;
  const std::vector<std::string>* tree;
  int32_t base, count;
};

const MenuKind kKinds[] = {
    {"GetActionMenu", "GetActionCodeFromMenu", &kActionMenu, 25000, 30},
    {"GetConditionMenu", "GetConditionCodeFromMenu", &kConditionMenu, 26000, 3},
    {"GetExpressionMenu", "GetExpressionCodeFromMenu", &kExpressionMenu, 27000, 17},
};

TEST_F(PaxtrelEditor, MenusAreCopiesOfTheirResourcesAndEveryItemLeadsToItsAce) {
  for (const MenuKind& k : kKinds) {
    SCOPED_TRACE(k.menuExport);
    // The menu handle comes back as a 32-bit word and is widened without sign before the cast.
    HMENU menu = HMENU(uintptr_t(module->Call(k.menuExport, {Services(), 0, 0})));
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> tree;
    DescribeMenu(menu, 0, tree);
    // The caller owns the returned menu. DestroyMenu takes the submenus with it, so the tree has
    // to be read first.
    DestroyMenu(menu);
    EXPECT_EQ(tree, *k.tree);
    // Every ACE has exactly one item, and its code is the item's number from the base.
    std::map<int32_t, int> items;
    for (const std::string& line : tree) {
      // Popups and separators have no bracket and are skipped. For an item, stoi stops at the
      // closing bracket: "25000]" gives 25000.
      size_t open = line.rfind('[');
      if (open != std::string::npos) ++items[std::stoi(line.substr(open + 1))];
    }
    EXPECT_EQ(items.size(), size_t(k.count));
    for (auto [id, n] : items) {
      EXPECT_EQ(n, 1) << id;
      EXPECT_EQ(int32_t(module->Call(k.codeExport, {Services(), uint32_t(id)})), id - k.base) << id;
    }
    // Ids just outside the range, 0, -1 and the first id of another menu must give -1. For actions
    // these are 24999, 25030, 0, -1 and 27000.
    for (int32_t id : {k.base - 1, k.base + k.count, 0, -1, k.base == 25000 ? 27000 : 25000}) {
      EXPECT_EQ(int32_t(module->Call(k.codeExport, {Services(), uint32_t(id)})), -1) << id;
    }
  }
  // The menu id is compared in 16 bits.
  EXPECT_EQ(int32_t(module->Call("GetActionCodeFromMenu", {Services(), 0x10000u + 25026})), 26);
}

// --- AceInfo records --------------------------------------------------------------------

std::vector<uint16_t> InfoWords(StandinModule& m, const char* exportName, int32_t code) {
  // The export returns a pointer to the third word of the record; the menu id and the text id lie
  // in the two words before it. A null result becomes an empty vector, which fails the comparisons
  // instead of being read.
  auto* p = reinterpret_cast<const uint16_t*>(m.Call(exportName, {0, Word(code)}));
  if (!p) return {};
  const uint16_t* record = p - 2;
  // Word 4 is the parameter count, followed by that many types and then that many title ids. No
  // parameters give 5 words, and seven give 5 + 2 * 7 = 19.
  return std::vector<uint16_t>(record, record + 5 + 2 * record[4]);
}

// Spells out the records with the longer parameter lists in full. In word order they hold menu id,
// text id, code, flags, parameter count, types and titles. Actions 0, 23 and 29 are compared here
// because the table in the next test leaves them out.
TEST_F(PaxtrelEditor, TheAceInfoOfNewSpriteDescribesItsSevenParameters) {
  EXPECT_EQ(InfoWords(*module, "GetActionInfos", 0),
            (std::vector<uint16_t>{25000, 5000, 0, 0, 7, 45, 22, 22, 22, 22, 22, 22, 5501, 5502,
                                   5503, 5504, 5505, 5506, 5507}));
  EXPECT_EQ(InfoWords(*module, "GetActionInfos", 23),
            (std::vector<uint16_t>{25023, 5023, 23, 0, 4, 22, 22, 22, 22, 5520, 5521, 5522, 5523}));
  EXPECT_EQ(InfoWords(*module, "GetActionInfos", 29),
            (std::vector<uint16_t>{25029, 5029, 29, 0, 1, 22, 5510}));
}

TEST_F(PaxtrelEditor, EveryAceInfoCarriesItsMenuTextCodeAndFlags) {
  for (int32_t n = 0; n < 3; ++n)
    EXPECT_EQ(InfoWords(*module, "GetConditionInfos", n),
              (std::vector<uint16_t>{uint16_t(26000 + n), uint16_t(6000 + n), uint16_t(n), 0, 0}));
  for (int32_t n = 0; n < 17; ++n) {
    // The sprite name carries 1. The angle offset and the run from transparency to current frame
    // carry 2, while counts, ids and the texture index carry 0.
    uint16_t flags = n == 1 ? 1 : (n == 4 || (n >= 7 && n <= 14)) ? 2 : 0;
    EXPECT_EQ(InfoWords(*module, "GetExpressionInfos", n),
              (std::vector<uint16_t>{uint16_t(27000 + n), uint16_t(7000 + n), uint16_t(n), flags, 0}));
  }
  // Title ids by action code. An id may serve several actions: 5501 belongs to 1 and 6 as well as
  // to the first parameter of action 0, and 5511 to 3 and 19.
  const std::map<int32_t, std::vector<uint16_t>> titles = {
      {1, {5501}}, {2, {5508, 5509, 5510}}, {3, {5511}}, {6, {5501}}, {9, {5512}},
      {15, {5513}}, {16, {5514}}, {17, {5515}}, {18, {5516}}, {19, {5511}}, {20, {5517}},
      {21, {5518}}, {22, {5519}}, {25, {5509}}};
  for (int32_t n = 1; n < 30; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint16_t> w = InfoWords(*module, "GetActionInfos", n);
    // Stops before the words are indexed if the export returned null.
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], 25000 + n);
    EXPECT_EQ(w[1], 5000 + n);
    EXPECT_EQ(w[2], n);
    EXPECT_EQ(w[3], 0);
    auto it = titles.find(n);
    // Actions without an entry have only their first four words checked here; the loop at the end
    // covers the parameter count of those that take none.
    if (it == titles.end() || n == 23 || n == 29) continue;
    // Actions 1 and 6 share title 5501 with the first parameter of action 0 and have its type 45
    // too. The other parameters in the table are of type 22.
    std::vector<uint16_t> types(it->second.size(), uint16_t(n == 1 || n == 6 ? 45 : 22));
    std::vector<uint16_t> expected = {w[0], w[1], w[2], 0, uint16_t(it->second.size())};
    expected.insert(expected.end(), types.begin(), types.end());
    expected.insert(expected.end(), it->second.begin(), it->second.end());
    EXPECT_EQ(w, expected);
  }
  // InfoWords takes its length from the parameter count, so a size of 5 means a count of 0.
  for (int32_t n : {4, 5, 7, 8, 10, 11, 12, 13, 14, 24, 26, 27, 28})
    EXPECT_EQ(InfoWords(*module, "GetActionInfos", n).size(), 5u) << n;
}

// --- texts ------------------------------------------------------------------------------

TEST_F(PaxtrelEditor, AceStringsComeFromTheResourcesWithinTheBufferSize) {
  uint32_t r = 0;
  EXPECT_EQ(Text("GetActionString", {Services(), 0}, 256, &r),
            "New sprite %0 ( directions = %1, frames = %2 )");
  // The return value is the number of characters without the terminator.
  EXPECT_EQ(r, 46u);
  EXPECT_EQ(Text("GetConditionString", {Services(), 2}, 256), "%o: On texture handle request");
  EXPECT_EQ(Text("GetExpressionString", {Services(), 1}, 256), "SpriteName$(");
  EXPECT_EQ(Text("GetActionString", {Services(), 14}, 256), "Set object blend mode to Addative");
  // A buffer of 5 holds four characters and the terminator, so the text is cut after the blank and
  // the result is 4, the length written and not the full length.
  EXPECT_EQ(Text("GetActionString", {Services(), 0}, 5, &r), "New ");
  EXPECT_EQ(r, 4u);
  EXPECT_EQ(Text("GetActionString", {Services(), 0}, 1), "");
  // With a size of 0 there is no room even for a terminator: the buffer stays untouched and the
  // result is 0.
  EXPECT_EQ(Text("GetActionString", {Services(), 0}, 0, &r), "");
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(Text("GetConditionString", {Services(), 0}, 0), "");
}

// Actions and conditions take a parameter index after the code; expressions don't. An index with
// no parameter behind it falls back to the text of the menu item.
TEST_F(PaxtrelEditor, TitlesArePartameterTitlesOrTheMenuTextWithinTheBufferSize) {
  EXPECT_EQ(Text("GetActionTitle", {Services(), 23, 3}, 256), "Animation loopcount ( -1 = infinit )...");
  EXPECT_EQ(Text("GetActionTitle", {Services(), 2, 0}, 256), "Direction...");
  EXPECT_EQ(Text("GetActionTitle", {Services(), 0, 6}, 256), "Hotspot Y...");
  EXPECT_EQ(Text("GetActionTitle", {Services(), 4, 0}, 256), "Delete sprite") << "no parameter";
  // Action 2 has three parameters, so 3 is the first index past them and the menu text is
  // expected.
  EXPECT_EQ(Text("GetActionTitle", {Services(), 2, 3}, 256), "Set texture handle...");
  EXPECT_EQ(Text("GetConditionTitle", {Services(), 1, 0}, 256), "On animation finished");
  EXPECT_EQ(Text("GetExpressionTitle", {Services(), 16}, 256), "Texture index");
  EXPECT_EQ(Text("GetExpressionTitle", {Services(), 0}, 256), "Number of sprites");
  EXPECT_EQ(Text("GetActionTitle", {Services(), 2, 0}, 4), "Dir");
  EXPECT_EQ(Text("GetExpressionTitle", {Services(), 16}, 4), "Tex");
  EXPECT_EQ(Text("GetActionTitle", {Services(), 2, 0}, 0), "");
  EXPECT_EQ(Text("GetConditionTitle", {Services(), 1, 0}, 0), "");
  EXPECT_EQ(Text("GetExpressionTitle", {Services(), 0}, 0), "");
  // Starts at a value other than the expected 0, so the check below can't pass on the initial
  // value.
  uint32_t r = 1;
  EXPECT_EQ(Text("GetExpressionParam", {Services(), 3, 0}, 64, &r), "");
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(Text("GetExpressionParam", {Services(), 3, 0}, 0), "");
}

TEST_F(PaxtrelEditor, ObjectInfosAndHelpFile) {
  // No sizes go with these pointers, so the arrays must stay large enough for the texts the module
  // holds.
  char name[256], author[256], legal[256], comment[1024], web[256];
  module->Call("GetObjInfos", {Services(), Word(&ed), Word(name), Word(author), Word(legal),
                               Word(comment), Word(web)});
  EXPECT_STREQ(name, "Paxtrel");
  EXPECT_STREQ(comment, "Render 3D sprites.");
  // Just presence is checked for these three, so their wording can change without touching the
  // test.
  EXPECT_GT(std::strlen(author), 0u);
  EXPECT_GT(std::strlen(legal), 0u);
  EXPECT_GT(std::strlen(web), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(module->Call("GetHelpFileName", {})), "Help\\MyExt.chm");
  auto* tree = reinterpret_cast<const uint16_t*>(module->Call("GetDebugTree", {0}));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree[0], 0xFFFF);
}

// --- the property and the stored record -------------------------------------------------

TEST_F(PaxtrelEditor, GetPropertiesInsertsTheDepthSortingRowThroughTheHost) {
  EXPECT_EQ(module->Call("GetProperties", {Services(), Word(&ed), 1}), 1u);
  ASSERT_EQ(host->serviceCalls.size(), 1u);
  const ServiceCall& c = host->serviceCalls[0];
  EXPECT_EQ(c.editData, &ed);
  EXPECT_EQ(c.code, kInsertProperties);
  EXPECT_EQ(c.p2, 1);
  EXPECT_EQ(c.p3, 1);
  // The host receives the address of the table as an integer. The rows are read after
  // GetProperties has returned, so the table has to outlive the call.
  auto* rows = reinterpret_cast<const PropertyRow*>(intptr_t(c.p1));
  EXPECT_EQ(rows[0].id, 0x80001u);
  EXPECT_STREQ(rows[0].name, "Depth sorting");
  EXPECT_STREQ(rows[0].info, "...");
  EXPECT_EQ(rows[0].type, 10u);
  EXPECT_EQ(rows[0].options, 1u);
  EXPECT_EQ(rows[0].createParam, nullptr);
  const PropertyRow end{};
  EXPECT_EQ(std::memcmp(&rows[1], &end, sizeof end), 0) << "the table ends with a zero row";
}

TEST_F(PaxtrelEditor, TheCheckBoxStoresTheFlagAndTellsTheHost) {
  EXPECT_EQ(module->Call("GetPropCheck", {Services(), Word(&ed), 0x80001}), 0u);
  module->Call("SetPropCheck", {Services(), Word(&ed), 0x80001, 1});
  EXPECT_EQ(ed.depthSorting, 1);
  EXPECT_EQ(module->Call("GetPropCheck", {Services(), Word(&ed), 0x80001}), 1u);
  // Both calls come from SetPropCheck; the two reads around it must not reach the host. The change
  // is reported first, then the row is refreshed.
  ASSERT_EQ(host->serviceCalls.size(), 2u);
  EXPECT_EQ(host->serviceCalls[0].code, kNotifyEditDataChanged);
  EXPECT_EQ(host->serviceCalls[0].editData, &ed);
  EXPECT_EQ(host->serviceCalls[1].code, kRefreshProperty);
  EXPECT_EQ(host->serviceCalls[1].p1, 0x80001);
  // Emptied so that the check below counts just what the unknown property id causes.
  host->serviceCalls.clear();
  PaxtrelEditData before = ed;
  // The flag is 1 at this point and the call passes 0, so a store that ignored the id would show
  // in the comparison.
  module->Call("SetPropCheck", {Services(), Word(&ed), 0x80002, 0});
  EXPECT_EQ(std::memcmp(&before, &ed, sizeof ed), 0);
  EXPECT_TRUE(host->serviceCalls.empty());
  EXPECT_EQ(module->Call("GetPropCheck", {Services(), Word(&ed), 0x80002}), 0u);
}

TEST_F(PaxtrelEditor, CreateObjectTurnsSortingOffAndTheRunTimeReadsTheStoredFlag) {
  // A pattern other than zero shows which fields CreateObject writes: the flag must become 0 while
  // the header keeps its 0x5A bytes.
  std::memset(&ed, 0x5A, sizeof ed);
  EXPECT_EQ(module->Call("CreateObject", {Services(), 0, Word(&ed)}), 0u);
  EXPECT_EQ(ed.depthSorting, 0);
  EXPECT_EQ(ed.header.editSize, 0x5A5A5A5Au) << "the header is the host's";
  for (int32_t flag : {0, 1}) {
    // The size still holds the pattern from above and must be real again before the record goes to
    // CreateInstance.
    ed.header.editSize = sizeof ed;
    ed.depthSorting = flag;
    StandinInstance* in = host->CreateInstance(*module, ed);
    EXPECT_EQ(in->As<PaxtrelRunData>()->depthSorting, flag);
    EXPECT_EQ(module->Call("HandleRunObject", {Word(in->rd)}), 0u);
    host->DestroyInstance(in);
  }
}

// --- icon and picture -------------------------------------------------------------------

struct Bitmap {
  // The depth is that of the stored resource, while the pixels are converted to 32 bits.
  // Everything stays 0 when the resource is missing.
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> bgra;  // top row first
};

Bitmap ReadBitmapResource(HMODULE m, int id) {
  Bitmap b;
  // RT_BITMAP follows the UNICODE setting, whereas FindResourceA needs a narrow type name in any
  // build.
  HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  if (!res) return b;
  // A bitmap resource begins directly with its info header, without the file header of a .bmp. The
  // depth is taken here, before any conversion.
  auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(m, res)));
  b.bits = info->biBitCount;
  HBITMAP bmp = HBITMAP(LoadImageA(m, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP bm{};
  GetObjectA(bmp, sizeof bm, &bm);
  b.width = bm.bmWidth;
  b.height = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = b.width;
  // A negative height asks GetDIBits for rows from the top down, which makes row y start at y *
  // width * 4.
  bi.bmiHeader.biHeight = -b.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  b.bgra.resize(size_t(b.width) * b.height * 4);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bmp, 0, b.height, b.bgra.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(bmp);
  return b;
}

TEST_F(PaxtrelEditor, TheIconAndThePictureAre32By32With8BitsAPixel) {
  for (int id : {400, 401}) {
    Bitmap b = ReadBitmapResource(HMODULE(module->handle()), id);
    EXPECT_EQ(b.width, 32) << id;
    EXPECT_EQ(b.height, 32) << id;
    EXPECT_EQ(b.bits, 8) << id;
  }
}

TEST_F(PaxtrelEditor, MakeIconExLoadsTheIconIntoTheHostsSurface) {
  HostSurface icon;
  EXPECT_EQ(int32_t(module->Call("MakeIconEx", {Services(), Word(&icon), 0, 0, 0})), 0);
  EXPECT_EQ(icon.GetWidth(), 32);
  EXPECT_EQ(icon.GetHeight(), 32);
  // Set after the successful load, and it stays on until TearDown resets it. GetObjectRect below
  // must therefore give its size under a failing load as well.
  HxStandinSetResourceLoadFails(1);
  HostSurface failed;
  EXPECT_EQ(int32_t(module->Call("MakeIconEx", {Services(), Word(&failed), 0, 0, 0})), -1);
  RECT rect{10, 20, 0, 0};
  module->Call("GetObjectRect", {Services(), Word(&rect), 0, 0});
  // The rect's corner is kept as the origin and the 32 by 32 size added: 10 + 32 = 42 and 20 + 32
  // = 52.
  EXPECT_EQ(rect.right, 42);
  EXPECT_EQ(rect.bottom, 52);
}

TEST_F(PaxtrelEditor, EditorDisplayDrawsThePictureAtTheRectsCorner) {
  HostSurface frame;
  ASSERT_TRUE(frame.Create(64, 64, &frame));
  uint8_t* pixels = frame.LockBuffer();
  ASSERT_NE(pixels, nullptr);
  // A known background, so that pixels outside the picture can be recognised as untouched.
  std::memset(pixels, 0x11, 64 * 64 * 4);
  frame.UnlockBuffer(pixels);
  // The id ties the host's services to the surface registered under the same number on the next
  // line.
  host->services()->editWindowId = 7;
  HxStandinSetEditorSurface(7, &frame);
  RECT rect{8, 16, 40, 48};
  module->Call("EditorDisplay", {Services(), 0, 0, Word(&ed), Word(&rect)});

  Bitmap picture = ReadBitmapResource(HMODULE(module->handle()), 401);
  ASSERT_EQ(picture.width, 32);
  pixels = frame.LockBuffer();
  int mismatches = 0, untouched = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = pixels + (size_t(y) * 64 + x) * 4;
      // Right and bottom are exclusive, so the rect covers exactly 32 by 32 pixels.
      bool inside = x >= 8 && x < 40 && y >= 16 && y < 48;
      if (inside) {
        // Frame pixel (8, 16) is picture pixel (0, 0), and (10, 17) is (2, 1), at byte (32 + 2) *
        // 4 = 136.
        const uint8_t* q = &picture.bgra[(size_t(y - 16) * 32 + (x - 8)) * 4];
        // Compares blue, green and red; the fourth byte is left out, as it is in the background
        // check.
        mismatches += std::memcmp(p, q, 3) != 0;
      } else {
        untouched += p[0] == 0x11 && p[1] == 0x11 && p[2] == 0x11;
      }
    }
  frame.UnlockBuffer(pixels);
  EXPECT_EQ(mismatches, 0);
  // 4096 pixels less the 1024 of the picture leave 3072 that must still show the background.
  EXPECT_EQ(untouched, 64 * 64 - 32 * 32);

  // Takes away the pointer to the local frame before it goes out of scope, and sets up the case of
  // an editor window without a surface.
  HxStandinSetEditorSurface(7, nullptr);
  module->Call("EditorDisplay", {Services(), 0, 0, Word(&ed), Word(&rect)});  // draws nothing
}

}  // namespace
