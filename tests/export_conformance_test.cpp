// Every export of the six modules: for the OpenGL objects from the export table they are
// built from, for Quorvel from its own list; name and ordinal, argument count, fixed
// answers, identity records and resources.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "checked_call.h"
#include "quorvel_counts.h"
#include "standin_gtest.h"

namespace {

// HX_OWN rows are called with real arguments by the object's tests; HX_CALLED rows are
// called here with zeros, their answers checked elsewhere.
enum RowKind { HX_OWN, HX_FIXED, HX_NOTHING, HX_ABSENT, HX_CALLED };
// The argument count is in 32-bit words, which the export itself takes off the stack. The value is
// compared for HX_FIXED rows and ignored for the other kinds.
struct ExportRow {
  uint16_t ordinal;
  const char* name;
  uint32_t argc;
  RowKind kind;
  int32_t value;
};

// Each included list is a series of these two macros, which turn its lines into initialisers. Both
// must be defined before the first include and are removed after the last.
#define HX_EXPORT_ROW(o, n, a, k, v) {o, n, a, k, v},
// An absent row carries no argument count or answer, since the test merely checks that neither its
// name nor its ordinal resolves.
#define HX_ABSENT_ROW(o, n) {o, n, 0, HX_ABSENT, 0},
const ExportRow kTessaroRows[] = {
#include "Tessaro/Tessaro_exports.inc"
};
const ExportRow kDrevinRows[] = {
#include "Drevin/Drevin_exports.inc"
};
const ExportRow kKolvaneRows[] = {
#include "Kolvane/Kolvane_exports.inc"
};
const ExportRow kMeriskRows[] = {
#include "Merisk/Merisk_exports.inc"
};
const ExportRow kPaxtrelRows[] = {
#include "Paxtrel/Paxtrel_exports.inc"
};
#undef HX_EXPORT_ROW
#undef HX_ABSENT_ROW

// Quorvel answers through its frame: every export is safe with null arguments.
const ExportRow kQuorvelRows[] = {
    {2, "GetInfos", 1, HX_CALLED, 0},
    {16, "GetHelpFileName", 0, HX_CALLED, 0},
    {25, "Initialize", 2, HX_CALLED, 0},
    {26, "Free", 1, HX_FIXED, 0},
    {36, "GetObjInfos", 7, HX_CALLED, 0},
    {44, "GetDependencies", 0, HX_CALLED, 0},
    {45, "GetFilters", 4, HX_FIXED, 0},
    {50, "CreateRunObject", 3, HX_CALLED, 0},
    {51, "DestroyRunObject", 2, HX_CALLED, 0},
    {52, "HandleRunObject", 1, HX_CALLED, 0},
    {53, "DisplayRunObject", 1, HX_FIXED, 0},
    {57, "PauseRunObject", 1, HX_FIXED, 0},
    {58, "ContinueRunObject", 1, HX_FIXED, 0},
    {59, "GetRunObjectInfos", 2, HX_CALLED, 0},
    {80, "GetRunObjectDataSize", 2, HX_FIXED, 364},
    {85, "StartApp", 2, HX_CALLED, 0},
    {86, "EndApp", 2, HX_CALLED, 0},
    {110, "GetDebugTree", 1, HX_CALLED, 0},
    {112, "EditDebugItem", 2, HX_CALLED, 0},
    {113, "SaveRunObject", 2, HX_FIXED, 1},
    {114, "LoadRunObject", 2, HX_FIXED, 1},
    {6, "LoadObject", 4, HX_FIXED, 0},
    {60, "GetConditionMenu", 3, HX_CALLED, 0},
    {61, "GetActionMenu", 3, HX_CALLED, 0},
    {62, "GetExpressionMenu", 3, HX_CALLED, 0},
    {63, "GetConditionCodeFromMenu", 2, HX_FIXED, -26000},
    {64, "GetActionCodeFromMenu", 2, HX_FIXED, -25000},
    {65, "GetExpressionCodeFromMenu", 2, HX_FIXED, -27000},
    {66, "GetConditionString", 4, HX_CALLED, 0},
    {67, "GetActionString", 4, HX_CALLED, 0},
    {68, "GetExpressionString", 4, HX_CALLED, 0},
    {72, "GetConditionTitle", 5, HX_CALLED, 0},
    {73, "GetActionTitle", 5, HX_CALLED, 0},
    {74, "GetExpressionTitle", 4, HX_CALLED, 0},
    {75, "GetConditionInfos", 2, HX_CALLED, 0},
    {76, "GetActionInfos", 2, HX_CALLED, 0},
    {77, "GetExpressionInfos", 2, HX_CALLED, 0},
    {89, "GetExpressionParam", 5, HX_CALLED, 0},
    {115, "PrepareFlexBuild", 3, HX_CALLED, 0},
// the object's editor side
    {7, "UnloadObject", 3, HX_CALLED, 0},
    {8, "PutObject", 4, HX_CALLED, 0},
    {9, "RemoveObject", 4, HX_CALLED, 0},
    {11, "MakeIconEx", 5, HX_CALLED, 0},
    {14, "CreateObject", 3, HX_FIXED, 0},
    {18, "EditObject", 4, HX_FIXED, 0},
    {19, "GetObjectRect", 4, HX_CALLED, 0},
    {20, "EditorDisplay", 5, HX_CALLED, 0},
    {21, "IsTransparent", 5, HX_FIXED, 0},
    {22, "PrepareToWriteObject", 3, HX_CALLED, 0},
    {23, "UpdateFileNames", 4, HX_CALLED, 0},
    {30, "UsesFile", 2, HX_FIXED, 0},
    {31, "CreateFromFile", 3, HX_CALLED, 0},
    {32, "DuplicateObject", 3, HX_CALLED, 0},
    {37, "GetTextCaps", 2, HX_FIXED, 0},
    {38, "GetTextAlignment", 2, HX_FIXED, 0},
    {39, "SetTextAlignment", 3, HX_CALLED, 0},
    {40, "GetTextFont", 5, HX_FIXED, 1},
    {41, "SetTextFont", 4, HX_FIXED, 1},
    {42, "GetTextClr", 2, HX_FIXED, 0},
    {43, "SetTextClr", 3, HX_CALLED, 0},
    {69, "InitParameter", 3, HX_CALLED, 0},
    {70, "EditParameter", 3, HX_CALLED, 0},
    {71, "GetParameterString", 5, HX_CALLED, 0},
    {78, "UpdateEditStructure", 2, HX_FIXED, 0},
    {87, "StartFrame", 3, HX_CALLED, 0},
    {88, "EndFrame", 3, HX_CALLED, 0},
    {100, "GetProperties", 3, HX_CALLED, 0},
    {101, "ReleaseProperties", 3, HX_CALLED, 0},
    {102, "GetPropValue", 3, HX_CALLED, 0},
    {103, "SetPropValue", 4, HX_CALLED, 0},
    {104, "IsPropEnabled", 3, HX_CALLED, 0},
    {105, "GetPropCheck", 3, HX_CALLED, 0},
    {106, "SetPropCheck", 4, HX_CALLED, 0},
    {107, "GetPropCreateParam", 3, HX_FIXED, 0},
    {108, "ReleasePropCreateParam", 4, HX_CALLED, 0},
    {109, "EditProp", 3, HX_FIXED, 0},
    {111, "GetDebugItem", 3, HX_CALLED, 0},
};

// One module's expected answers. The counts are used three times: against the run info, as the
// position of the null that ends each routine table, and for the number of texts in the resources.
struct ObjectCase {
  const char* file;
  const ExportRow* rows;
  size_t rowCount;
  const char* identifier;
  bool identifierInTextOrder;  // else the first character is the most significant byte
  uint16_t conditions, actions, expressions, editDataSize;
  uint32_t editFlags;
  uint16_t version;
  uint32_t runDataSize;
  // The answer GetInfos gives for code 7.
  int32_t buildNumber;
  // Strings 2 and 128 to 132, or null for none.
  const char* name;
  const char* description;
  // Texts of the ACEs: strings 5000+, 6000+, 7000+ (Tessaro interleaves parameter titles);
  // Quorvel's come from its description, resource "ZEFT" 102.
  bool titlesAfterActions;
  bool carriesDescription;
};

// Fills two fields at once, the pointer and the row count. It needs the array itself, since sizeof
// on a pointer would give a wrong count.
#define ROWS(r) r, sizeof r / sizeof r[0]
// Quorvel has null for both its name and description, which sends the text test down its other
// path. Its ACE counts come from quorvel_counts, while the other modules have theirs written out
// here.
const ObjectCase kObjects[] = {
    {"Tessaro.hxo", ROWS(kTessaroRows), "TSRO", false, 8, 23, 14, 44, 0x6081, 1, 236, 247,
     "Tessaro", "Base window for other OpenGL objects to draw to.", true, false},
    {"Drevin.hxo", ROWS(kDrevinRows), "DRVN", false, 0, 4, 2, 20, 1, 1, 184, 243, "Drevin",
     "Lets you clear the color and depth buffers.", false, false},
    {"Kolvane.hxo", ROWS(kKolvaneRows), "KLVN", false, 3, 18, 15, 68, 1, 2, 200, 243, "Kolvane",
     "Holds a variable number of textures.", false, false},
    {"Merisk.hxo", ROWS(kMeriskRows), "MRSK", false, 2, 5, 7, 20, 0, 1, 192, 243, "Merisk",
     "Load textures from external image files.", false, false},
    {"Paxtrel.hxo", ROWS(kPaxtrelRows), "PXTR", false, 3, 30, 17, 24, 0, 1, 224, 243, "Paxtrel",
     "Render 3D sprites.", false, false},
    {"Quorvel.hxo", ROWS(kQuorvelRows), "QVRL", true, quorvel_counts::kConditions,
     quorvel_counts::kActions, quorvel_counts::kExpressions, 112, 0x100, 1, 364, 250, nullptr,
     nullptr, false, true},
};

class ExportConformance : public ::testing::TestWithParam<ObjectCase> {
 protected:
  // As the host does: Initialize before anything else (Quorvel reads its description then).
  void SetUp() override {
    module = std::make_unique<StandinModule>(app.Install(GetParam().file));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the module
    // without checking it again.
    ASSERT_TRUE(module->loaded());
    host = std::make_unique<StandinRuntime>();
    module->Call("Initialize", {Word(host->services()), 0});
  }
  // Members are destroyed in reverse order: the host goes first, then the module, and last the
  // folder the module was loaded from.
  AppFolder app;
  std::unique_ptr<StandinModule> module;
  std::unique_ptr<StandinRuntime> host;
};

std::string LoadText(HMODULE m, UINT id) {
  char buffer[1024];
  // LoadStringA returns the length without the ending zero, and 0 when there is no such string. A
  // missing string therefore reads as empty, which the tests below use to tell whether one exists.
  int n = LoadStringA(m, id, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? n : 0);
}

TEST_P(ExportConformance, EveryRowIsExportedAtItsOrdinalWithItsArgumentCountAndAnswer) {
  const ObjectCase& c = GetParam();
  // Arguments for any row. An argument count above 16 would make CheckedCall read past the end, so
  // a longer export needs more words here.
  std::vector<uint32_t> zeros(16, 0);
  // The rows run in table order on one loaded module. Quorvel's Initialize and Free are thus
  // called with zeros midway, and the rows after them must cope with whatever state that leaves.
  for (size_t i = 0; i < c.rowCount; ++i) {
    const ExportRow& row = c.rows[i];
    SCOPED_TRACE(row.name);
    void* byName = module->Proc(row.name);
    void* byOrdinal = module->ProcByOrdinal(row.ordinal);
    // Handled before the checks below, which would stop the whole test at the null address an
    // absent export is expected to have.
    if (row.kind == HX_ABSENT) {
      EXPECT_EQ(byName, nullptr);
      EXPECT_EQ(byOrdinal, nullptr);
      continue;
    }
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal) << "ordinal " << row.ordinal;
    if (row.kind == HX_OWN) continue;  // called with real arguments by the object's tests
    // The stack check inside CheckedCall verifies the argument count.
    uint32_t answer = CheckedCall(byName, zeros.data(), row.argc, row.name);
    // A zero argument still gives a definite answer. GetActionCodeFromMenu, for one, computes 0 -
    // 25000 = -25000, which is why the answer is compared as a signed number.
    if (row.kind == HX_FIXED) {
      EXPECT_EQ(int32_t(answer), row.value);
    }
  }
}

TEST_P(ExportConformance, GetInfosAnswersItsCodes) {
  // The index is the code asked for, so the build number stands at place 7. A code outside the
  // list, here -1 as an unsigned word, must answer 0.
  const int32_t expected[] = {0x300, 0, 0x100, 0, 0, 0, 2, GetParam().buildNumber, 0, 0};
  for (int32_t code = 0; code < 10; ++code)
    EXPECT_EQ(int32_t(module->Call("GetInfos", {uint32_t(code)})), expected[code]) << code;
  EXPECT_EQ(module->Call("GetInfos", {0xFFFFFFFFu}), 0u);
}

TEST_P(ExportConformance, RunInfoWritesItsFieldsAndNothingElse) {
  const ObjectCase& c = GetParam();
  uint8_t buffer[64];
  // Larger than the record and filled with a marker, so that bytes the export should leave alone
  // can be told from bytes it wrote.
  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(module->Call("GetRunObjectInfos", {0, Word(buffer)}), 1u);
  RunInfo info;
  // Copied out so that the fields can be read by name while the raw buffer stays available for the
  // checks by offset.
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.conditionCount, c.conditions);
  EXPECT_EQ(info.actionCount, c.actions);
  EXPECT_EQ(info.expressionCount, c.expressions);
  EXPECT_EQ(info.editDataSize, c.editDataSize);
  EXPECT_EQ(info.editFlags, c.editFlags);
  EXPECT_EQ(buffer[0x18], 100);
  // This byte lies between fields that are written, so an export that stores the whole word at
  // 0x18 would fail here.
  EXPECT_EQ(buffer[0x19], 0xCC) << "the host's byte";
  EXPECT_EQ(buffer[0x1A], 0);
  EXPECT_EQ(buffer[0x1B], 0);
  // With "TSRO" not in text order, T is expected at 0x1F and O at 0x1C, as in a little-endian word
  // with T on top. Quorvel's Q is at 0x1C instead.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(buffer[c.identifierInTextOrder ? 0x1C + i : 0x1F - i], uint8_t(c.identifier[i])) << i;
  EXPECT_EQ(info.version, c.version);
  // The version's two bytes end at 0x22; from there to the end of the buffer the marker must still
  // be there.
  for (size_t i = 0x22; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xCC) << "byte " << i;
  EXPECT_EQ(module->Call("GetRunObjectDataSize", {0, 0}), c.runDataSize);
}

TEST_P(ExportConformance, RoutineTablesHoldTheirCountAndEndWithZero) {
  const ObjectCase& c = GetParam();
  RunInfo info = module->Info();
  auto check = [](const void* table, uint16_t count, const char* kind) {
    SCOPED_TRACE(kind);
    // A fatal check inside the lambda leaves just the lambda, so a missing table does not hide the
    // results for the other two kinds.
    ASSERT_NE(table, nullptr);
    auto* entries = static_cast<void* const*>(table);
    for (uint16_t i = 0; i < count; ++i) EXPECT_NE(entries[i], nullptr) << i;
    // A kind without members still needs a table: Drevin has 0 conditions, so its first entry must
    // already be the null.
    EXPECT_EQ(entries[count], nullptr);
  };
  check(info.conditionRoutines, c.conditions, "conditions");
  check(info.actionRoutines, c.actions, "actions");
  check(info.expressionRoutines, c.expressions, "expressions");
}

TEST_P(ExportConformance, ResourcesHoldTheHostsMarkers) {
  HMODULE m = HMODULE(module->handle());
  EXPECT_EQ(LoadText(m, 1), "HX2");
  HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(10));  // RT_RCDATA
  ASSERT_NE(res, nullptr);
  // The size is settled first because the next lines read four bytes straight from the module's
  // image. That memory belongs to the module and is not freed here.
  ASSERT_EQ(SizeofResource(m, res), 4u);
  auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(m, res)));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x16, 0x25, 0x08, 0x59}));
  // Checked both ways: the module that carries a description must have this resource, and the
  // others must not.
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(102), "ZEFT") != nullptr, GetParam().carriesDescription);
}

TEST_P(ExportConformance, ResourcesHoldNamesAndAceTexts) {
  const ObjectCase& c = GetParam();
  HMODULE m = HMODULE(module->handle());
  // A null name marks the module whose texts come from its description. Its string table must be
  // empty at these ids, so nothing is left to compare further down.
  if (!c.name) {
    for (UINT id : {2u, 128u, 129u, 130u, 131u, 132u, 5000u, 6000u, 7000u})
      EXPECT_EQ(LoadText(m, id), "") << "string " << id;
    return;
  }
  EXPECT_EQ(LoadText(m, 2), c.name);
  EXPECT_EQ(LoadText(m, 128), c.name);
  EXPECT_EQ(LoadText(m, 131), c.description);
  for (UINT id : {129u, 130u, 132u}) EXPECT_FALSE(LoadText(m, id).empty()) << id;

  // Action n is the n-th string from 5000 on that is not a parameter title.
  int found = 0;
  // Ids may run past 5000 plus the action count, because parameter titles take ids of their own in
  // Tessaro. The limit of 5100 and the check for an empty string both end the search if actions
  // are lacking.
  for (UINT id = 5000; found < c.actions && id < 5100; ++id) {
    std::string text = LoadText(m, id);
    ASSERT_FALSE(text.empty()) << "string " << id;
    // Three dots at the end mark a parameter title. The length is tested first, since size() - 3
    // would wrap round for a shorter text.
    bool title = text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0;
    if (!title) ++found;
    // Without interleaved titles, action n must sit exactly at string 5000 + n.
    if (!c.titlesAfterActions) {
      ASSERT_FALSE(title) << "string " << id;
    }
  }
  EXPECT_EQ(found, c.actions);
  for (UINT n = 0; n < c.conditions; ++n) EXPECT_FALSE(LoadText(m, 6000 + n).empty()) << n;
  for (UINT n = 0; n < c.expressions; ++n) {
    std::string keyword = LoadText(m, 7000 + n);
    ASSERT_FALSE(keyword.empty()) << n;
    EXPECT_EQ(keyword.back(), '(') << keyword;
  }
}

// Tests the checker that the export test depends on. GetInfos takes one word; called with two it
// removes one, and that has to be reported exactly once. The right count must report nothing.
TEST(StackCheck, AWrongArgumentCountFailsLoudly) {
  AppFolder app;
  StandinModule module(app.Install("Drevin.hxo"));
  void* getInfos = module.Proc("GetInfos");
  const uint32_t words[2] = {0, 0};
  // Captures the expected failure, so that it can be examined here without failing this test.
  auto failures = CaptureStandinFailures([&] { CheckedCall(getInfos, words, 2, "GetInfos"); });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("removed 1"), std::string::npos) << failures[0];
  EXPECT_TRUE(CaptureStandinFailures([&] { CheckedCall(getInfos, words, 1, "GetInfos"); }).empty());
}

// The test name is the file name up to the dot, such as "Tessaro", because googletest does not
// allow a dot in a parameter name.
INSTANTIATE_TEST_SUITE_P(Objects, ExportConformance, ::testing::ValuesIn(kObjects),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
