// The built Quorvel.hxo under the stand-in host: every export at its ordinal with its
// argument count, its identity from the built-in description, and an instance's life.
#include <windows.h>

#include <cstring>
#include <vector>

#include "checked_call.h"
#include "standin_gtest.h"

namespace {

// One expected export. argc counts 32-bit stack words, which a stdcall function has to remove
// itself.
struct ExportRow {
  uint16_t ordinal;
  const char* name;
  uint32_t argc;
  bool fixed;  // answers value whatever its arguments
  // Compared only when fixed is set; in the other rows the 0 has no meaning.
  int32_t value;
};

// A new export needs a row here to be covered. An argc above 8 would also need a longer zeros
// array in the test that walks the table; the largest now is 7, for GetObjInfos.
const ExportRow kExports[] = {
    {2, "GetInfos", 1, false, 0},
    {16, "GetHelpFileName", 0, false, 0},
    {25, "Initialize", 2, false, 0},
    {26, "Free", 1, true, 0},
    {36, "GetObjInfos", 7, false, 0},
    {44, "GetDependencies", 0, false, 0},
    {45, "GetFilters", 4, true, 0},
    {50, "CreateRunObject", 3, false, 0},
    {51, "DestroyRunObject", 2, false, 0},
    {52, "HandleRunObject", 1, false, 0},
    {53, "DisplayRunObject", 1, true, 0},
    {57, "PauseRunObject", 1, true, 0},
    {58, "ContinueRunObject", 1, true, 0},
    {59, "GetRunObjectInfos", 2, false, 0},
    {80, "GetRunObjectDataSize", 2, true, 364},
    {85, "StartApp", 2, false, 0},
    {86, "EndApp", 2, false, 0},
    {110, "GetDebugTree", 1, false, 0},
    {112, "EditDebugItem", 2, false, 0},
    {113, "SaveRunObject", 2, true, 1},
    {114, "LoadRunObject", 2, true, 1},
    {6, "LoadObject", 4, true, 0},
    {60, "GetConditionMenu", 3, false, 0},
    {61, "GetActionMenu", 3, false, 0},
    {62, "GetExpressionMenu", 3, false, 0},
    {63, "GetConditionCodeFromMenu", 2, true, -26000},
    {64, "GetActionCodeFromMenu", 2, true, -25000},
    {65, "GetExpressionCodeFromMenu", 2, true, -27000},
    {66, "GetConditionString", 4, false, 0},
    {67, "GetActionString", 4, false, 0},
    {68, "GetExpressionString", 4, false, 0},
    {72, "GetConditionTitle", 5, false, 0},
    {73, "GetActionTitle", 5, false, 0},
    {74, "GetExpressionTitle", 4, false, 0},
    {75, "GetConditionInfos", 2, false, 0},
    {76, "GetActionInfos", 2, false, 0},
    {77, "GetExpressionInfos", 2, false, 0},
    {89, "GetExpressionParam", 5, false, 0},
    {115, "PrepareFlexBuild", 3, false, 0},
    // the object's editor side
    {7, "UnloadObject", 3, false, 0},
    {8, "PutObject", 4, false, 0},
    {9, "RemoveObject", 4, false, 0},
    {11, "MakeIconEx", 5, false, 0},
    {14, "CreateObject", 3, true, 0},
    {18, "EditObject", 4, true, 0},
    {19, "GetObjectRect", 4, false, 0},
    {20, "EditorDisplay", 5, false, 0},
    {21, "IsTransparent", 5, true, 0},
    {22, "PrepareToWriteObject", 3, false, 0},
    {23, "UpdateFileNames", 4, false, 0},
    {30, "UsesFile", 2, true, 0},
    {31, "CreateFromFile", 3, false, 0},
    {32, "DuplicateObject", 3, false, 0},
    {37, "GetTextCaps", 2, true, 0},
    {38, "GetTextAlignment", 2, true, 0},
    {39, "SetTextAlignment", 3, false, 0},
    {40, "GetTextFont", 5, true, 1},
    {41, "SetTextFont", 4, true, 1},
    {42, "GetTextClr", 2, true, 0},
    {43, "SetTextClr", 3, false, 0},
    {69, "InitParameter", 3, false, 0},
    {70, "EditParameter", 3, false, 0},
    {71, "GetParameterString", 5, false, 0},
    {78, "UpdateEditStructure", 2, true, 0},
    {87, "StartFrame", 3, false, 0},
    {88, "EndFrame", 3, false, 0},
    {100, "GetProperties", 3, false, 0},
    {101, "ReleaseProperties", 3, false, 0},
    {102, "GetPropValue", 3, false, 0},
    {103, "SetPropValue", 4, false, 0},
    {104, "IsPropEnabled", 3, false, 0},
    {105, "GetPropCheck", 3, false, 0},
    {106, "SetPropCheck", 4, false, 0},
    {107, "GetPropCreateParam", 3, true, 0},
    {108, "ReleasePropCreateParam", 4, false, 0},
    {109, "EditProp", 3, true, 0},
    {111, "GetDebugItem", 3, false, 0},
};

// The tests share one loaded module and one host, so what a test leaves in either is seen by the
// tests after it. An instance made in a test should be destroyed there.
class QuorvelModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = new AppFolder();
    // The module is installed into the folder first and loaded from there, so the folder has to
    // exist before it and outlive it.
    quorvel = new StandinModule(app->Install("Quorvel.hxo"));
    host = new StandinRuntime();
    // Hands over the host's services before any test runs.
    quorvel->Call("Initialize", {Word(host->services()), 0});
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the host goes while the module is still loaded, and the module is
    // gone before its folder is removed.
    delete host;
    delete quorvel;
    delete app;
  }
  static AppFolder* app;
  static StandinModule* quorvel;
  static StandinRuntime* host;
};
// Static members need a definition outside the class. They stay null until SetUpTestSuite fills
// them.
AppFolder* QuorvelModule::app = nullptr;
StandinModule* QuorvelModule::quorvel = nullptr;
StandinRuntime* QuorvelModule::host = nullptr;

TEST_F(QuorvelModule, EveryExportSitsAtItsOrdinalAndRemovesItsArguments) {
  // Eight zero words are enough for each row, since argc says how many of them are passed.
  uint32_t zeros[8] = {};
  for (const ExportRow& row : kExports) {
    SCOPED_TRACE(row.name);
    void* byName = quorvel->Proc(row.name);
    ASSERT_NE(byName, nullptr);
    // Name and ordinal must lead to the same address, so a swapped ordinal fails here even if both
    // functions exist.
    EXPECT_EQ(byName, quorvel->ProcByOrdinal(row.ordinal));
    // Null arguments are safe for every export; the stack check verifies the count.
    int32_t answer = int32_t(CheckedCall(byName, zeros, row.argc, row.name));
    if (row.fixed) {
      EXPECT_EQ(answer, row.value);
    }
  }
}

TEST_F(QuorvelModule, GetInfosAnswersItsCodes) {
  // The index is the code asked for: code 0 answers 0x300 and code 7 answers 250.
  const int32_t expected[] = {0x300, 0, 0x100, 0, 0, 0, 2, 250, 0, 0};
  for (int32_t code = 0; code < 10; ++code)
    EXPECT_EQ(int32_t(quorvel->Call("GetInfos", {uint32_t(code)})), expected[code]) << code;
  // Read as signed this code is -1, so a range test that checks just the upper end would let it
  // through.
  EXPECT_EQ(quorvel->Call("GetInfos", {0xFFFFFFFFu}), 0u);
}

TEST_F(QuorvelModule, IdentityComesFromTheBuiltInDescription) {
  // Larger than the record, and filled with 0xCC, so that a byte the module did not write can be
  // told from one it set to 0.
  uint8_t buffer[64];
  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(quorvel->Call("GetRunObjectInfos", {0, Word(buffer)}), 1u);
  // Copied out because a byte buffer need not have the alignment RunInfo asks for.
  RunInfo info;
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.conditionCount, 75);
  EXPECT_EQ(info.actionCount, 246);
  EXPECT_EQ(info.expressionCount, 455);
  EXPECT_EQ(info.editDataSize, 112);
  EXPECT_EQ(info.editFlags, 0x100u);
  // Read from the raw buffer, so that the offset itself is checked and not just the field.
  EXPECT_EQ(buffer[0x18], 100);
  EXPECT_EQ(buffer[0x19], 0xCC) << "the host's byte";
  EXPECT_EQ(info.zero, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 0x1C), 4), "QVRL");
  EXPECT_EQ(info.version, 1);
  // The record ends at 0x22, so bytes 34 to 63 must still hold the filler; a longer write would
  // damage the host's memory behind it.
  for (size_t i = 0x22; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xCC) << "byte " << i;
  // Each routine table holds its count of entries and a final null.
  auto check = [](const void* table, uint16_t count) {
    ASSERT_NE(table, nullptr);
    auto* entries = static_cast<void* const*>(table);
    // With 75 conditions, entries 0 to 74 must be set and entry 75 must be null. A count that is
    // too small fails on the final null, one that is too large on an entry before it.
    for (uint16_t i = 0; i < count; ++i) EXPECT_NE(entries[i], nullptr) << i;
    EXPECT_EQ(entries[count], nullptr);
  };
  check(info.conditionRoutines, info.conditionCount);
  check(info.actionRoutines, info.actionCount);
  check(info.expressionRoutines, info.expressionCount);

  EXPECT_STREQ(reinterpret_cast<const char*>(quorvel->Call("GetHelpFileName", {})),
               "Help/NoHelp.chm");
  auto* deps = reinterpret_cast<const char* const*>(quorvel->Call("GetDependencies", {}));
  // No dependencies means a list whose first entry is null, not a null list, so the pointer is
  // checked before it is read.
  ASSERT_NE(deps, nullptr);
  EXPECT_EQ(deps[0], nullptr) << "taken from the resource: no file to name";
  auto* debug = reinterpret_cast<const uint16_t*>(quorvel->Call("GetDebugTree", {0}));
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug[0], 0xFFFF);
}

TEST_F(QuorvelModule, CarriesTheHostsMarkerResources) {
  HMODULE m = HMODULE(quorvel->handle());
  char text[16] = {};
  // LoadStringA answers the number of characters without the final null, which is 3 here.
  EXPECT_EQ(LoadStringA(m, 1, text, sizeof text), 3);
  EXPECT_STREQ(text, "HX2");
  HRSRC res = FindResourceA(m, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(10));  // RT_RCDATA
  ASSERT_NE(res, nullptr);
  // Asserted before the bytes are read, because the vector below takes four of them without
  // looking at the size.
  ASSERT_EQ(SizeofResource(m, res), 4u);
  // The pointer leads into the loaded module, so nothing is freed here and it is good only while
  // the module stays loaded.
  auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(m, res)));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x16, 0x25, 0x08, 0x59}));
  EXPECT_NE(FindResourceA(m, MAKEINTRESOURCEA(102), "ZEFT"), nullptr) << "the description stays";
}

TEST_F(QuorvelModule, AnInstanceLivesFromCreateToDestroy) {
  // No stored record is given, so creation has to manage without one.
  StandinInstance* in = host->CreateInstance(*quorvel, nullptr, 0);
  ASSERT_NE(in, nullptr);
  uint32_t extension;
  // The last four bytes of the run data: 360 + 4 is the 364 that GetRunObjectDataSize answers. The
  // module puts a nonzero 32-bit word there when it creates the instance.
  std::memcpy(&extension, in->runData.data() + 360, 4);
  EXPECT_NE(extension, 0u);
  // The frame comes before the check because stopped tells how the module answered when the host
  // called it.
  host->RunFrame();
  EXPECT_FALSE(in->stopped) << "HandleRunObject asks to be called every frame";
  host->DestroyInstance(in);
}

}  // namespace
