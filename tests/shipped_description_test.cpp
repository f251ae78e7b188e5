// The description Quorvel.hxo carries, read back from the built module: its counts and
// schema, its menus against physics/res/menus.tbl, and the editor exports that answer
// from it.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checked_call.h"
#include "frame/description.h"
#include "frame/json.h"
#include "menu_dump.h"
#include "physics/extension.h"
#include "quorvel_aces.h"
#include "quorvel_counts.h"
#include "standin_gtest.h"

namespace {

// These four tables share one index: 0 for actions, 1 for conditions, 2 for expressions. The loops
// below rely on that order.
const char* const kKinds[3] = {"Actions", "Conditions", "Expressions"};
const char* const kMenus[3] = {"ActionMenu", "ConditionMenu", "ExpressionMenu"};
// A menu item's id is its base plus the ACE number, so action 50 has the id 25050.
const int kBases[3] = {25000, 26000, 27000};
const char* const kPlaceholders[3] = {"DUMMY", "%o : DUMMY", "DUMMY("};

// Read in binary mode so that the bytes arrive unchanged. A missing file gives an empty string,
// which is why callers check for that first.
std::string TestData(const std::string& name) {
  std::ifstream in(ExecutableFolder() + "..\\test-data\\" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShippedDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<StandinModule>(app.Install("Quorvel.hxo"));
    ASSERT_TRUE(module->loaded());
    host = std::make_unique<StandinRuntime>();
    host->services()->mainWindow = reinterpret_cast<void*>(1);
    module->Call("Initialize", {Word(host->services()), 0});
    HMODULE m = HMODULE(module->handle());
    HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(102), "ZEFT");
    ASSERT_NE(res, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(m, res)));
    // The resource is copied because the parser takes a writable buffer, and resource memory is
    // not meant to be written.
    text.assign(bytes, bytes + SizeofResource(m, res));
    // Resource data comes with a length but no guaranteed end mark, and the parser is given only a
    // pointer.
    text.push_back('\0');
    // Taken before parsing, so that another reader can later start from the untouched text.
    pristine = text;
    root = JsonDocument(text.data());
  }
  void TearDown() override {
    // The tree refers to the text buffer, so it is released while that buffer still exists.
    JsonReleaseTree(root);
    host.reset();
  }

  // Calls a text export and returns what it wrote. A negative index selects the form without a
  // parameter number; otherwise the index is passed before the buffer.
  std::string Text(const char* exportName, int32_t number, int32_t index = -1) {
    char buffer[512];
    // Filled with a visible mark instead of zeros, so a text written without its end mark would
    // show stray signs and not look complete.
    std::memset(buffer, '#', sizeof buffer);
    if (index < 0) {
      module->Call(exportName,
                   {Word(host->services()), uint32_t(number), Word(buffer), sizeof buffer});
    } else {
      module->Call(exportName, {Word(host->services()), uint32_t(number), uint32_t(index),
                                Word(buffer), sizeof buffer});
    }
    return buffer;
  }

  // Every item number of a menu array, with repeats.
  static void Items(const JsonNode& entries, std::vector<float>& out) {
    // Walks the menu tree. An entry that starts with a string is a submenu and is entered again;
    // any other array is an item with its number first. For ["Body", [50, "New"]] the title is
    // skipped and 50 is added.
    for (int32_t i = 0; i < entries.count; ++i) {
      const JsonNode& e = entries.At(i);
      if (e.IsString()) continue;
      if (e.At(0).IsString()) {
        Items(e, out);
      } else {
        out.push_back(e.At(0).value.number);
      }
    }
  }

  // Declared first and so destroyed last: the folder stays until the module installed in it is
  // gone.
  AppFolder app;
  std::unique_ptr<StandinModule> module;
  std::unique_ptr<StandinRuntime> host;
  std::vector<char> text;  // read in place by root
  std::vector<char> pristine;
  JsonNode root;
};

TEST_F(ShippedDescription, HoldsEveryAceWithItsCountsAndSchema) {
  ASSERT_EQ(root.type, kJsonObject);
  // Stops the test here on a mismatch, because the loop below indexes seven keys.
  ASSERT_EQ(root.count, 7);
  const char* members[] = {"About",   "ActionMenu", "ConditionMenu", "ExpressionMenu",
                           "Actions", "Conditions", "Expressions"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(root.keys[i], members[i]);
  const JsonNode& about = root.Find("About");
  EXPECT_STREQ(about.Find("Name").String(), "Quorvel");
  EXPECT_STREQ(about.Find("URL").String(), "none");
  EXPECT_STREQ(about.Find("Help").String(), "Help/NoHelp.chm");
  EXPECT_STREQ(about.Find("Identifier").String(), "QVRL");
  // A missing member gives the shared empty node instead of null, so lookups can be chained;
  // comparing addresses proves the member is absent.
  EXPECT_EQ(&about.Find("Dependencies"), &JsonEmptyNode);

  // The largest parameter count allowed for each kind, and below it the parameter types each kind
  // may use.
  const int maxParameters[3] = {16, 2, 3};
  const std::set<std::string> types[3] = {{"Float", "Integer", "File"}, {"Integer"}, {"Integer"}};
  int triggered = 0;
  std::map<std::string, int> returns;
  for (int k = 0; k < 3; ++k) {
    const JsonNode& list = root.Find(kKinds[k]);
    ASSERT_EQ(list.count, quorvel_counts::kAces[k]) << kKinds[k];
    for (int32_t n = 0; n < list.count; ++n) {
      SCOPED_TRACE(std::string(kKinds[k]) + " " + std::to_string(n));
      const JsonNode& ace = list.At(n);
      ASSERT_TRUE(ace.Find("Title").IsString());
      const JsonNode& p = ace.Find("Parameters");
      EXPECT_LE(p.count, maxParameters[k]);
      for (int32_t j = 0; j < p.count; ++j) {
        const JsonNode& q = p.At(j);
        // Each parameter is a pair of strings, the type first and the title second.
        EXPECT_EQ(q.type, kJsonArray);
        EXPECT_EQ(q.count, 2);
        EXPECT_TRUE(q.At(0).IsString() && q.At(1).IsString());
        EXPECT_EQ(types[k].count(q.At(0).String()), 1u) << q.At(0).String();
      }
      // The type is checked before the value is read as a word, since an absent or differently
      // typed member holds no such flag.
      if (k == 1 && ace.Find("Triggered").type == kJsonBoolean && ace.Find("Triggered").value.word)
        ++triggered;
      if (k == 2) ++returns[ace.Find("Returns").String()];
      // Placeholders keep the numbers of later entries in place, so they count in the totals but
      // take no parameters.
      if (std::string(ace.Find("Title").String()) == kPlaceholders[k]) {
        EXPECT_EQ(p.count, 0);
      }
    }
  }
  EXPECT_EQ(triggered, quorvel_counts::kTriggeredConditions);
  EXPECT_EQ(returns, (std::map<std::string, int>{{"Float", quorvel_counts::kFloatExpressions},
                                                {"Integer", quorvel_counts::kIntegerExpressions},
                                                {"Text", quorvel_counts::kTextExpressions}}));

  // The counts the module reports to the host must agree with the description, or the two would
  // number different sets.
  RunInfo info = module->Info();
  EXPECT_EQ(info.actionCount, quorvel_counts::kActions);
  EXPECT_EQ(info.conditionCount, quorvel_counts::kConditions);
  EXPECT_EQ(info.expressionCount, quorvel_counts::kExpressions);
}

// Compares three sets of numbers for each kind: those in the menu, those with a real title, and
// those the Extension has bound. All three must be equal.
TEST_F(ShippedDescription, MenusOfferEveryAceWithAHandlerAndNothingElse) {
  const bool* bound[3] = {quorvel_ace::Bound<Extension>::action,
                          quorvel_ace::Bound<Extension>::condition,
                          quorvel_ace::Bound<Extension>::expression};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kMenus[k]);
    const JsonNode& list = root.Find(kKinds[k]);
    std::vector<float> items;
    Items(root.Find(kMenus[k]), items);
    std::set<int32_t> offered, withHandler, handled;
    for (float f : items) {
      // JSON numbers arrive as floats, so each is checked to be whole and within the list before
      // it is used as a number.
      EXPECT_EQ(f, float(int32_t(f)));
      EXPECT_GE(f, 0.0f);
      EXPECT_LT(f, float(list.count));
      // The set drops repeats, so an ACE offered in two submenus counts once here; the totals with
      // repeats are checked at the end.
      offered.insert(int32_t(f));
    }
    for (int32_t n = 0; n < list.count; ++n) {
      if (std::string(list.At(n).Find("Title").String()) != kPlaceholders[k]) withHandler.insert(n);
      if (bound[k][n]) handled.insert(n);
    }
    // Every row but the placeholders names a handler, and the Extension has each of them.
    EXPECT_EQ(offered, withHandler);
    EXPECT_EQ(int32_t(withHandler.size()), quorvel_counts::kHandled[k]);
    EXPECT_EQ(handled, offered);
  }
  // Expression 200 is offered twice, under "Single Result RayCast" and "RayCast Collision Eval".
  std::vector<float> expressions;
  Items(root.Find("ExpressionMenu"), expressions);
  EXPECT_EQ(int32_t(expressions.size()), quorvel_counts::kMenuItems[2]);
  EXPECT_EQ(std::count(expressions.begin(), expressions.end(), 200.0f), 2);
}

TEST_F(ShippedDescription, EveryHandlerOfTheTableMatchesItsEntry) {
  // The frame binds a handler only when it takes what the description's entry gives; a
  // row whose handler could never bind would leave its ACE answered by the defaults.
  ExtensionDescription d(nullptr, pristine.data(), HandlerList{});
  // Turns the row's kind into the frame's AceKind by position, so the order must follow the one
  // used in the row table.
  const AceKind kinds[3] = {AceKind::Action, AceKind::Condition, AceKind::Expression};
  int rows = 0;
  for (const quorvel_ace::RowSignature& row : quorvel_ace::kRowSignatures) {
    SCOPED_TRACE(std::string(row.handler) + " " + std::to_string(row.number));
    AceKind kind = kinds[int(row.kind)];
    bool bindable = false;
    // Works out from the description alone what a handler must take and return, and sets bindable
    // when such a handler is possible. The row's letters are then compared with it.
    HandlerSignature expected = d.ExpectedSignature(kind, row.number, &bindable);
    EXPECT_TRUE(bindable);
    EXPECT_TRUE(handler_detail::SignatureMatches(expected, row.letters, kind)) << row.letters;
    ++rows;
  }
  // Makes sure the loop really saw a row for each handler; an empty or shortened table would
  // otherwise pass.
  EXPECT_EQ(rows, quorvel_counts::kHandled[0] + quorvel_counts::kHandled[1] +
                      quorvel_counts::kHandled[2]);
}

TEST_F(ShippedDescription, HostCopiesOfTheMenusAreTheMenuTable) {
  const std::string table = TestData("menus.tbl");
  ASSERT_FALSE(table.empty());
  const char* exports[3] = {"GetActionMenu", "GetConditionMenu", "GetExpressionMenu"};
  const char* fromMenu[3] = {"GetActionCodeFromMenu", "GetConditionCodeFromMenu",
                             "GetExpressionCodeFromMenu"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kMenus[k]);
    // The first word holds the size in bytes: 28 words of 4 bytes make 112. The rest stay zero.
    uint32_t ed[28] = {112};
    HMENU copy = HMENU(module->Call(exports[k], {Word(host->services()), 0, Word(ed)}));
    ASSERT_NE(copy, nullptr);
    std::string dump = DumpMenu(copy);
    // Both sides are written in the same dump form, so order, nesting, titles and ids are compared
    // in one go.
    EXPECT_EQ(dump, MenuTableDump(table, kMenus[k], kBases[k]));
    EXPECT_EQ(dump.find("grayed"), std::string::npos);
    // Every item id leads back to its ACE number.
    std::istringstream lines(dump);
    std::string line;
    int items = 0;
    while (std::getline(lines, line)) {
      size_t start = line.find_first_not_of(' ');
      // Only lines that start with a digit after their indent are items; the others have no id to
      // look up.
      if (!isdigit(uint8_t(line[start]))) continue;
      uint32_t id = std::stoul(line.substr(start));
      // Subtracting the base must give the ACE number: for actions, 25050 leads back to 50.
      EXPECT_EQ(module->Call(fromMenu[k], {Word(host->services()), id}), id - kBases[k]);
      ++items;
    }
    EXPECT_EQ(items, quorvel_counts::kMenuItems[k]);
    // The menu handed out is destroyed here, once for each kind.
    DestroyMenu(copy);
  }
}

TEST_F(ShippedDescription, TextExportsGiveTheTableLetterForLetter) {
  // Titles and parameter titles as the table holds them, double blanks included.
  const std::string table = TestData("aces.tbl");
  ASSERT_FALSE(table.empty());
  std::istringstream rows(table);
  std::string row;
  const std::map<std::string, std::pair<const char*, const char*>> exports = {
      {"action", {"GetActionString", "GetActionTitle"}},
      {"condition", {"GetConditionString", "GetConditionTitle"}},
      {"expression", {"GetExpressionString", "GetExpressionParam"}}};
  int checked = 0;
  while (std::getline(rows, row)) {
    // Empty lines and lines starting with a number sign hold no entry.
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string kind;
    int32_t number;
    fields >> kind >> number;
    std::vector<std::string> texts;
    // Collects the quoted parts of the row. Moving q to the closing quote makes the next search
    // start behind it, so blanks inside quotes are kept and those between texts are ignored.
    for (size_t q = row.find('"'); q != std::string::npos; q = row.find('"', q + 1)) {
      size_t end = row.find('"', q + 1);
      texts.push_back(row.substr(q + 1, end - q - 1));
      q = end;
    }
    SCOPED_TRACE(kind + " " + std::to_string(number));
    // An unknown kind throws here, so a misspelt row cannot be passed over.
    auto e = exports.at(kind);
    EXPECT_EQ(Text(e.first, number), texts[0]);
    // The first text is the ACE's own; parameter titles follow, so text 1 belongs to parameter 0.
    for (size_t j = 1; j < texts.size(); ++j)
      EXPECT_EQ(Text(e.second, number, int32_t(j - 1)), texts[j]);
    if (kind == "expression") {
      EXPECT_EQ(Text("GetExpressionTitle", number), texts[0]);
    }
    ++checked;
  }
  EXPECT_EQ(checked, quorvel_counts::kActions + quorvel_counts::kConditions +
                         quorvel_counts::kExpressions);
  EXPECT_EQ(Text("GetActionString", 5), "World  - Set Number of Iterations to %0");
  // Parameters count from zero, so index 1 is the second one, the first value after the shape id.
  EXPECT_EQ(Text("GetActionTitle", 50, 1), "X...");
}

TEST_F(ShippedDescription, InfosOfAction50) {
  auto* code = reinterpret_cast<const uint16_t*>(
      module->Call("GetActionInfos", {Word(host->services()), 50}));
  ASSERT_NE(code, nullptr);
  // Body - New Body: an Integer shape id, then nine Float values; code word first.
  std::vector<uint16_t> words(code, code + 23);
  std::vector<uint16_t> expected = {50, 0, 10};
  // The Integer and the nine Floats all use the same type code, so the block has ten equal words.
  expected.insert(expected.end(), 10, 22);
  expected.insert(expected.end(), 10, 0);
  EXPECT_EQ(words, expected);
  // The two words in front of the returned pointer hold the menu id, 25000 + 50, so the pointer
  // leads into the middle of a larger record.
  EXPECT_EQ(code[-2], 25050);
  EXPECT_EQ(code[-1], 25050);
}

}  // namespace
