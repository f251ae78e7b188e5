// The editor side of Quorvel's frame on fixture descriptions: menus built from the menu
// arrays, the host's copies, the module-wide menus and the EditData's scratch bytes, and
// the text exports' buffers.
#include "frame/editor_menus.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/description.h"
#include "frame/editor_exports.h"
#include "frame/loading.h"
#include "menu_dump.h"
#include "physics/edit_data.h"
#include "standin_gtest.h"

namespace {

// Longer than the 79 characters a host's copy keeps, so one label can show both the module's full
// text and the cut one.
const std::string kLong(100, 'L');

// An object's settings as the host hands them over: every byte set, the size right.
QuorvelEditData Record() {
  // The fill makes stray writes visible. The size is set after it because InitEditData reads
  // editSize to decide whether the scratch bytes fit.
  QuorvelEditData d;
  std::memset(&d, 0x5A, sizeof d);
  d.header.editSize = sizeof d;
  return d;
}

// Nine actions make 0 to 8 the valid codes, so the item for 9 is dropped, as are 2.5, true and the
// object. 3.0 is whole and gives a second item 25003. There are no condition or expression menus,
// which the test of missing menus relies on.
const std::string kFixture = R"(
"ActionMenu": [
  "Separator", "separator", "SEPARATOR", "Not a separator",
  [0, "Zero"],
  [1, "Grayed", true],
  [2, "Not grayed", false],
  [3, "Grayed by a number", 1],
  ["name", 4, "Named item"],
  ["Popup", [5, "Five"], "Separator", [6, "Six"]],
  ["name", "Named popup", [7, "Seven"]],
  ["Empty popup"],
  [8, {"EN": "English", "FR": "Francais"}],
  [2.5, "Not whole"], [9, "Beyond the count"], [true, "Not a number"], [{"n": 1}, "Object"],
  [3.0, ")" + kLong + R"("],
]
"Actions": [
  {"Title": "Zero"},
  {"Title": {"EN": "One %0", "FR": "Un %0"},
   "Parameters": [["Integer", "First"],
                  {"Type": "Float", "Title": {"EN": "Second", "FR": "Deuxieme"}}]},
  {}, {}, {}, {}, {}, {}, {}
]
"Conditions": [{"Title": "%o : Condition", "Parameters": [["Integer", "Body"]]}]
"Expressions": [{"Title": "Keyword(", "Parameters": [["Integer", "ID"], ["Integer", "index"]]}]
)";

// Item ids are 25000 plus the action number, and entries inside a popup are indented by two
// spaces. The long last item is left out because its text differs between the module's menu and a
// host's copy; the tests append it.
const char kExpectedActionMenu[] =
    "separator\n"
    "separator\n"
    "separator\n"
    "25000 \"Zero\"\n"
    "25001 \"Grayed\" grayed\n"
    "25002 \"Not grayed\"\n"
    "25003 \"Grayed by a number\" grayed\n"
    "25004 \"Named item\"\n"
    "popup \"Popup\"\n"
    "  25005 \"Five\"\n"
    "  separator\n"
    "  25006 \"Six\"\n"
    "popup \"Named popup\"\n"
    "  25007 \"Seven\"\n"
    "popup \"Empty popup\"\n"
    "25008 \"English\"\n";

// The frame with a fixture description in place of the loaded one.
class Editor : public ::testing::Test {
 protected:
  // The order matters: the language must be set before Use, since a description picks its texts
  // while it is being built.
  void SetUp() override {
    previous = Frame::description;
    std::strcpy(Frame::languageCode, "EN");
    Use(kFixture);
    host = std::make_unique<StandinRuntime>();
    editor = host->services();
    // Not a real window. InitEditData takes a non-null main window to mean the editor, a null one
    // to mean run time.
    editor->mainWindow = reinterpret_cast<void*>(1);
  }
  // The pointer and language are global to the program, so both are put back for the tests that
  // follow. The fixture's description is not deleted.
  void TearDown() override {
    Frame::description = previous;
    std::strcpy(Frame::languageCode, "EN");
  }
  // Descriptions stay alive to the end of the program, as the module's do.
  void Use(const std::string& text) {
    // The description points into its text, so each text gets its own heap block. When the outer
    // vector grows, the pointers move and the characters stay where they are.
    texts.push_back(std::make_unique<std::vector<char>>(text.begin(), text.end()));
    texts.back()->push_back('\0');
    // With null host services no icon is decoded, and the empty handler list is enough here
    // because no action is run.
    Frame::description = new ExtensionDescription(nullptr, texts.back()->data(), HandlerList{});
  }
  // Plays the host: it asks an export for a menu, dumps it and destroys it. The returned copy
  // belongs to the caller, so destroying it must leave the module's own menu intact.
  std::string HostCopy(HMENU(HX_CALL* export_)(HostServices*, int32_t, void*)) {
    HMENU copy = export_(editor, 0, nullptr);
    std::string dump = DumpMenu(copy);
    DestroyMenu(copy);
    return dump;
  }

  ExtensionDescription* previous = nullptr;
  static std::vector<std::unique_ptr<std::vector<char>>> texts;
  std::unique_ptr<StandinRuntime> host;
  HostServices* editor = nullptr;
};
std::vector<std::unique_ptr<std::vector<char>>> Editor::texts;

TEST_F(Editor, MenuEntriesBecomeSeparatorsPopupsAndItems) {
  std::string built = DumpMenu(Frame::Menu(AceKind::Action));
  // The last item's label is 100 characters; the host's copy cuts it to 79.
  EXPECT_EQ(built, kExpectedActionMenu + std::string("25003 \"") + kLong + "\"\n");
  EXPECT_EQ(HostCopy(GetActionMenu),
            kExpectedActionMenu + std::string("25003 \"") + kLong.substr(0, 79) + "\"\n");
}

TEST_F(Editor, LabelsFollowTheLanguage) {
  std::strcpy(Frame::languageCode, "FR");
  Use(kFixture);  // the language is chosen before the description is built
  EXPECT_NE(HostCopy(GetActionMenu).find("25008 \"Francais\"\n"), std::string::npos);
}

TEST_F(Editor, MissingMenusGiveEmptyMenus) {
  EXPECT_EQ(HostCopy(GetConditionMenu), "");
  EXPECT_EQ(HostCopy(GetExpressionMenu), "");
  // Even with no description the export has to hand back a real menu with no items, not null, and
  // the caller still destroys it.
  Frame::description = nullptr;
  HMENU copy = GetActionMenu(editor, 0, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetMenuItemCount(copy), 0);
  DestroyMenu(copy);
}

TEST_F(Editor, MenusAreTheModulesBuiltOncePerDescription) {
  QuorvelEditData a = Record(), b = Record();
  Frame::InitEditData(editor, &a);
  HMENU menu = Frame::Menu(AceKind::Action);
  // A second object, and the first one again, must not rebuild the menus: the handle fetched
  // between the calls has to stay the same.
  Frame::InitEditData(editor, &b);
  Frame::InitEditData(editor, &a);
  EXPECT_EQ(Frame::Menu(AceKind::Action), menu);
  // The host copies, duplicates and frees EditData as it likes; the menus stay.
  QuorvelEditData copy = a;
  Frame::FreeEditData(&a);
  Frame::FreeEditData(&copy);
  EXPECT_TRUE(IsMenu(menu));
  // The size less one drops the terminating zero, so the comparison covers everything before the
  // long last label.
  EXPECT_EQ(HostCopy(GetActionMenu).substr(0, sizeof kExpectedActionMenu - 1), kExpectedActionMenu);
  // A new description (another Initialize) brings new menus.
  Use(kFixture);
  // Menu is asked for before the old handle is checked, because Use just puts the new description
  // in place. Once the new menu exists, the old one must be gone.
  EXPECT_NE(Frame::Menu(AceKind::Action), menu);
  EXPECT_FALSE(IsMenu(menu));
}

TEST_F(Editor, InitEditDataNotifiesAndClearsTheScratchBytesInTheEditorOnly) {
  const uint8_t kStale = 0xAB;
  for (bool inEditor : {false, true}) {
    SCOPED_TRACE(inEditor ? "editor" : "run time");
    editor->mainWindow = inEditor ? reinterpret_cast<void*>(1) : nullptr;
    // Cleared on both passes, so that the single call expected below belongs to this LoadObject.
    host->serviceCalls.clear();
    QuorvelEditData d = Record();
    std::memset(d.editMenus, kStale, sizeof d.editMenus);
    QuorvelEditData before = d;
    EXPECT_EQ(LoadObject(editor, 0, &d, 0), 0);
    ASSERT_EQ(host->serviceCalls.size(), 1u);
    EXPECT_EQ(host->serviceCalls[0].editData, &d);
    EXPECT_EQ(host->serviceCalls[0].code, kNotifyEditDataChanged);
    // Everything in front of the scratch bytes must survive; the next line then expects zeros in
    // the editor and the stale value at run time.
    EXPECT_EQ(std::memcmp(&d, &before, offsetof(QuorvelEditData, editMenus)), 0);
    for (uint8_t byte : d.editMenus) EXPECT_EQ(byte, inEditor ? 0 : kStale);
  }
  // A record too short to hold the scratch bytes is not written.
  std::vector<uint8_t> shortRecord(100, kStale);
  // The loop ended with the editor pass, so mainWindow is still set here. The short size alone is
  // what must stop the write.
  reinterpret_cast<EditHeader*>(shortRecord.data())->editSize = 100;
  std::vector<uint8_t> before = shortRecord;
  Frame::InitEditData(editor, shortRecord.data());
  EXPECT_EQ(shortRecord, before);
  Frame::InitEditData(nullptr, shortRecord.data());
  EXPECT_EQ(shortRecord, before);
}

TEST_F(Editor, CodeFromMenuSubtractsTheBase) {
  EXPECT_EQ(GetActionCodeFromMenu(editor, 25016), 16);
  EXPECT_EQ(GetConditionCodeFromMenu(editor, 26036), 36);
  EXPECT_EQ(GetExpressionCodeFromMenu(editor, 27454), 454);
  // The base is subtracted without a range check: 26003 belongs to the conditions, yet the action
  // export answers 26003 - 25000 = 1003.
  EXPECT_EQ(GetActionCodeFromMenu(editor, 26003), 1003);
}

// The text exports into a buffer with guard bytes on both sides.
struct TextCase {
  const char* what;
  std::function<void(char*, int32_t)> call;
  std::string text;
};

TEST_F(Editor, TextExportsWriteWithinTheirBufferAndAlwaysEndIt) {
  std::strcpy(Frame::languageCode, "FR");
  Use(kFixture);
  // ACE numbers count as 16 bits: 0x10001 keeps its low word, 1, and so gives the title of action
  // 1. Numbers and parameters out of range give an empty text.
  const std::vector<TextCase> cases = {
      {"action title", [&](char* b, int32_t n) { GetActionString(editor, 1, b, n); }, "Un %0"},
      {"plain title", [&](char* b, int32_t n) { GetActionString(editor, 0, b, n); }, "Zero"},
      {"condition", [&](char* b, int32_t n) { GetConditionString(editor, 0, b, n); },
       "%o : Condition"},
      {"expression", [&](char* b, int32_t n) { GetExpressionString(editor, 0, b, n); }, "Keyword("},
      {"parameter as array", [&](char* b, int32_t n) { GetActionTitle(editor, 1, 0, b, n); },
       "First"},
      {"parameter as object", [&](char* b, int32_t n) { GetActionTitle(editor, 1, 1, b, n); },
       "Deuxieme"},
      {"condition parameter", [&](char* b, int32_t n) { GetConditionTitle(editor, 0, 0, b, n); },
       "Body"},
      {"expression parameter", [&](char* b, int32_t n) { GetExpressionParam(editor, 0, 1, b, n); },
       "index"},
      {"ACE -1", [&](char* b, int32_t n) { GetActionString(editor, -1, b, n); }, ""},
      {"ACE beyond the count", [&](char* b, int32_t n) { GetActionString(editor, 9, b, n); }, ""},
      {"ACE as 16 bits", [&](char* b, int32_t n) { GetActionString(editor, 0x10001, b, n); },
       "Un %0"},
      {"condition beyond", [&](char* b, int32_t n) { GetConditionString(editor, 1, b, n); }, ""},
      {"parameter -1", [&](char* b, int32_t n) { GetActionTitle(editor, 1, -1, b, n); }, ""},
      {"parameter beyond", [&](char* b, int32_t n) { GetActionTitle(editor, 1, 2, b, n); }, ""},
      {"no parameters", [&](char* b, int32_t n) { GetActionTitle(editor, 0, 0, b, n); }, ""},
  };
  const char kGuard = '#';
  for (const TextCase& c : cases) {
    // Size 1 has room for the ending zero alone, and size 5 cuts "Deuxieme" to "Deux". At 256 each
    // text fits whole.
    for (int32_t size : {0, 1, 5, 256}) {
      SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(size));
      // Eight guard bytes stand on each side of the part handed out. At size 0 the two guards
      // meet, so the second loop also proves that nothing was written.
      std::vector<char> buffer(size + 16, kGuard);
      char* b = buffer.data() + 8;
      c.call(b, size);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], kGuard) << "before the buffer";
      for (size_t i = 8 + size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard) << "after";
      // With size 0 there is no ending zero, and reading the buffer as a string would run through
      // the guards.
      if (size == 0) continue;
      std::string expected = c.text.substr(0, size - 1);
      EXPECT_EQ(std::string(b), expected);
    }
    c.call(nullptr, 256);  // no buffer: nothing written, no fault
    char b[4] = {kGuard, kGuard, kGuard, kGuard};
    // A negative size must act like 0; taken as unsigned it would be a huge one.
    c.call(b, -5);
    EXPECT_EQ(b[0], kGuard);
  }
}

TEST_F(Editor, TextsWithoutADescriptionAreEmpty) {
  Frame::description = nullptr;
  char b[8] = "guard";
  GetActionString(editor, 0, b, sizeof b);
  EXPECT_STREQ(b, "");
  // Filled again, so that the empty text must come from the second export and not from the first.
  std::strcpy(b, "guard");
  GetExpressionParam(editor, 0, 0, b, sizeof b);
  EXPECT_STREQ(b, "");
  EXPECT_EQ(GetActionInfos(editor, 0), nullptr);
}

TEST_F(Editor, InfosPointAtTheCodeWordOfTheRecordAndNothingOutsideTheCount) {
  const uint16_t* one = GetActionInfos(editor, 1);
  ASSERT_NE(one, nullptr);
  // code, flags, parameter count, codes (22 for "Integer" and "Float"), zero text ids.
  EXPECT_EQ(std::vector<uint16_t>(one, one + 7), (std::vector<uint16_t>{1, 0, 2, 22, 22, 0, 0}));
  // The export points two words into the record, past the menu id that is stored twice, so index
  // -2 reaches the record's first word.
  EXPECT_EQ(one[-2], 25001);
  EXPECT_EQ(GetConditionInfos(editor, 0)[0], 0);
  EXPECT_EQ(GetExpressionInfos(editor, 0)[2], 2);
  // The fixture has nine actions, so 9 is the first number past the end.
  EXPECT_EQ(GetActionInfos(editor, 9), nullptr);
  EXPECT_EQ(GetActionInfos(editor, -1), nullptr);
  EXPECT_EQ(GetConditionInfos(editor, 1), nullptr);
}

}  // namespace
