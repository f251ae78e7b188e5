// Quorvel's property sheet and editor exports under the stand-in editor, with the frame and
// the physics linked into the program (so the heap of property values can be counted): the
// table, the host calls of each export, values read and written by row and class, the
// record CreateObject writes and the run time reads back, and the icon.
#include <windows.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/description.h"
#include "frame/exports.h"
#include "frame/loading.h"
#include "frame_exports.h"
#include "hooks.h"
#include "linked_quorvel.h"
#include "physics/property_sheet.h"
#include "property_value_calls.h"
#include "texture_support.h"

namespace {

// Starts from the frame's own exports and adds the sheet's; an entry already in the map under the
// same name is replaced. The macro makes the key and the address from one token, so a row cannot
// pair a name with another function.
std::map<std::string, void*> SheetExports() {
  std::map<std::string, void*> m = FrameExportsByName();
#define HX_SHEET_EXPORT(name) m[#name] = reinterpret_cast<void*>(&name);
  HX_SHEET_EXPORT(CreateObject)
  HX_SHEET_EXPORT(EditObject)
  HX_SHEET_EXPORT(RemoveObject)
  HX_SHEET_EXPORT(GetProperties)
  HX_SHEET_EXPORT(ReleaseProperties)
  HX_SHEET_EXPORT(GetPropValue)
  HX_SHEET_EXPORT(SetPropValue)
  HX_SHEET_EXPORT(GetPropCheck)
  HX_SHEET_EXPORT(SetPropCheck)
  HX_SHEET_EXPORT(IsPropEnabled)
  HX_SHEET_EXPORT(MakeIconEx)
  HX_SHEET_EXPORT(GetObjectRect)
  HX_SHEET_EXPORT(EditorDisplay)
#undef HX_SHEET_EXPORT
  return m;
}

// One host call: code, p1, p2, p3.
using HostCall = std::array<int32_t, 4>;
using HostCalls = std::vector<HostCall>;

// Host calls carry 32-bit parameters, so the table's address is compared as an int32_t. ShownRows
// turns such a parameter back into a pointer, which is exact only where pointers have 32 bits.
const int32_t kTable = int32_t(intptr_t(QuorvelPropertyTable));

// Builds one expected remove call per id, in the order given. HostCalls compare element by
// element, so that order is part of what a test demands.
HostCalls Removes(std::initializer_list<uint32_t> ids) {
  HostCalls c;
  for (uint32_t id : ids) c.push_back({kRemoveProperty, int32_t(id), 0, 0});
  return c;
}
// The six box rows in ascending id order, minimum X to maximum Z. An export that removed the same
// rows in another order would fail the comparisons.
const HostCalls kHideWorldBox =
    Removes({0x80003, 0x80004, 0x80005, 0x80006, 0x80007, 0x80008});
// Takes the left side by value and appends to that copy, so shared constants such as insert and
// reinsert stay unchanged between rounds.
HostCalls operator+(HostCalls a, const HostCalls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Brackets each test with a count of the live property values, so a value that a test or an export
// forgets to release fails the test even if its other checks pass.
class QuorvelSheet : public QuorvelTestBase {
 protected:
  // The baseline is taken before Start, so a value created during start-up and never released is
  // counted as a leak too.
  void SetUp() override {
    alive = prop_values::gAlive;
    Start();
  }
  // The base class tears down first, because values may still be released there; the count is
  // compared last. Clearing gGate matters because the out-of-memory test leaves its refusing gate
  // in place, which would otherwise make allocations fail in later tests.
  void TearDown() override {
    QuorvelTestBase::TearDown();
    HxStandinReset();
    prop_values::gGate = nullptr;
    EXPECT_EQ(prop_values::gAlive, alive) << "every property value was released";
  }
  // Replaces a module loaded from disk by the functions linked into the program, so module->Call
  // reaches code that shares the test's property value counter.
  std::unique_ptr<StandinModule> LoadModule() override {
    return std::make_unique<StandinModule>("linked Quorvel", SheetExports());
  }
  uint32_t S() { return Word(host->services()); }

  // A record as the host hands it to CreateObject: its header, then CreateObject's writes.
  QuorvelEditData Created() {
    // Every byte is zeroed first, padding included, so that whole records can later be compared
    // with memcmp. The size and version are filled in before the call, as the host's part of the
    // record.
    QuorvelEditData ed;
    std::memset(&ed, 0, sizeof ed);
    ed.header.editSize = sizeof ed;
    ed.header.editVersion = 1;
    module->Call("CreateObject", {S(), 0, Word(&ed)});
    // Drops the notification CreateObject sends. It names this local record, whose address may
    // differ from the caller's copy, and it would otherwise turn up in the test's first Calls().
    host->serviceCalls.clear();
    return ed;
  }

  // The calls since the last look, each checked to name ed.
  HostCalls Calls(const void* ed) {
    // Drains the log: each use returns only what happened since the previous one. A call naming
    // another record fails the test but is still returned, so the sequence can be compared as
    // well.
    HostCalls out;
    for (const ServiceCall& c : host->serviceCalls) {
      EXPECT_EQ(c.editData, ed);
      out.push_back({c.code, c.p1, c.p2, c.p3});
    }
    host->serviceCalls.clear();
    return out;
  }

  // The caller owns a non-null result and must pass it to ReleasePropValue, or TearDown's count is
  // off. Null is a normal answer for rows without a value.
  CPropValue* Get(QuorvelEditData& ed, uint32_t id) {
    return reinterpret_cast<CPropValue*>(
        uintptr_t(module->Call("GetPropValue", {S(), Word(&ed), id})));
  }
  // Hands the host's value over and releases it, as the host does.
  void Set(QuorvelEditData& ed, uint32_t id, CPropValue* value) {
    // Uses up the value, so each call needs a fresh one. As it is released straight after the
    // export returns, what the tests then read from ed cannot depend on the value still being
    // alive.
    module->Call("SetPropValue", {S(), Word(&ed), id, Word(value)});
    ReleasePropValue(value);
  }

  int32_t alive = 0;
};

// The rows the host's sheet holds after a run of calls.
std::vector<uint32_t> ShownRows(const HostCalls& calls, std::vector<uint32_t> shown = {}) {
  // Replays the calls on a list of ids. An insert appends rows until the one with id 0, a remove
  // drops the first match and ignores an id not present, and a remove of the table empties the
  // list. Passing the earlier result as shown continues from that state.
  for (const HostCall& c : calls) {
    if (c[0] == kInsertProperties) {
      for (auto* r = reinterpret_cast<const PropertyRow*>(intptr_t(c[1])); r->id; ++r)
        shown.push_back(r->id);
    } else if (c[0] == kRemoveProperty) {
      for (auto it = shown.begin(); it != shown.end(); ++it)
        if (*it == uint32_t(c[1])) {
          // The erase invalidates the iterator, so the loop has to stop here.
          shown.erase(it);
          break;
        }
    } else if (c[0] == kRemoveProperties) {
      shown.clear();
    }
  }
  return shown;
}

// --- the table ----------------------------------------------------------------------------

struct Row {
  uint32_t id;
  const char* name;
  const char* info;
  uint32_t type, options;
  bool choices;  // create parameter: the broadphase choices, else 0
};
// The expected table is written out by hand instead of being taken from the code under test. The
// ids run without a gap from 0x80001 to 0x80012, which the tests rely on when they compute an id
// or an offset from a row's position.
const Row kRows[] = {
    {0x80001, "Dynamics World Setting", "...", 14, 0, false},
    {0x80002, "Broadphase", "", 7, 4, true},
    {0x80003, "World min X", "...", 21, 0, false},
    {0x80004, "World min Y", "...", 21, 0, false},
    {0x80005, "World min Z", "...", 21, 0, false},
    {0x80006, "World max X", "...", 21, 0, false},
    {0x80007, "World max Y", "...", 21, 0, false},
    {0x80008, "World max Z", "...", 21, 0, false},
    {0x80009, "World gravity X", "...", 21, 0, false},
    {0x8000a, "World gravity Y", "...", 21, 0, false},
    {0x8000b, "World gravity Z", "...", 21, 0, false},
    {0x8000c, "Timestep", "...", 21, 0, false},
    {0x8000d, "Maximum substeps", "...", 6, 0, false},
    {0x8000e, "Number of iterations", "...", 6, 0, false},
    {0x8000f, "Use Warm Starting", "...", 10, 1, false},
    {0x80010, "Use CCD", "...", 10, 1, false},
    {0x80011, "Use Split Impulse", "...", 10, 1, false},
    {0x80012, "Automatic Update", "...", 10, 1, false},
};

TEST_F(QuorvelSheet, TheInsertedTableHoldsTheEighteenRowsTheChoicesAndAZeroEndRow) {
  QuorvelEditData ed = Created();
  EXPECT_EQ(module->Call("GetProperties", {S(), Word(&ed), 0}), 1u);
  HostCalls calls = Calls(&ed);
  ASSERT_FALSE(calls.empty());
  // A fatal check, because p1 is read as a table address next and means that only in an insert
  // call.
  ASSERT_EQ(calls[0][0], kInsertProperties);
  auto* rows = reinterpret_cast<const PropertyRow*>(intptr_t(calls[0][1]));
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& want = kRows[i];
    const PropertyRow& got = rows[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.id, want.id);
    EXPECT_STREQ(got.name, want.name);
    EXPECT_STREQ(got.info, want.info);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.options, want.options);
    if (want.choices) {
      // The choices are an array of 32-bit words: a zero, the addresses of the two texts, and a
      // closing zero. The position of a text after the first word matches its stored value, so
      // "Sweep and Prune" is 1.
      auto* words = static_cast<const uint32_t*>(got.createParam);
      ASSERT_NE(words, nullptr);
      EXPECT_EQ(words[0], 0u);
      EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(words[1])), "Dynamic AABB Tree");
      EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(words[2])), "Sweep and Prune");
      EXPECT_EQ(words[3], 0u);
    } else {
      EXPECT_EQ(got.createParam, nullptr);
    }
  }
  // Row 18 is the one after the eighteen rows at 0 to 17. All its bytes are compared, not just the
  // id, so a nineteenth row or a half-filled end row is caught.
  const uint8_t zeros[sizeof(PropertyRow)] = {};
  EXPECT_EQ(std::memcmp(&rows[18], zeros, sizeof zeros), 0) << "the end row is all zero";
}

// --- host calls ---------------------------------------------------------------------------

TEST_F(QuorvelSheet, GetPropertiesInsertsEveryRowThenHidesTheWorldBoxUnlessSweepAndPrune) {
  const HostCalls insert = {{kInsertProperties, kTable, 1, 1}};
  // Only 1 keeps the box rows; 2 and -1 show that the test is for that exact value and not for
  // non-zero. The field is written directly, so no calls from SetPropValue mix with those of
  // GetProperties.
  for (int16_t broadphase : {0, 1, 2, -1}) {
    SCOPED_TRACE(broadphase);
    QuorvelEditData ed = Created();
    ed.broadphase = broadphase;
    EXPECT_EQ(module->Call("GetProperties", {S(), Word(&ed), 0}), 1u);
    EXPECT_EQ(Calls(&ed), broadphase == 1 ? insert : insert + kHideWorldBox);
  }
  QuorvelEditData ed = Created();
  module->Call("ReleaseProperties", {S(), Word(&ed), 0});
  EXPECT_EQ(Calls(&ed), (HostCalls{{kRemoveProperties, kTable, 0, 0}}));
}

TEST_F(QuorvelSheet, ChangingTheBroadphaseReinsertsTheWholeTable) {
  QuorvelEditData ed = Created();
  // The order matters: the old rows go before the table is inserted again, otherwise the host
  // would hold each row twice.
  const HostCalls reinsert = {{kRemoveProperties, kTable, 0, 0}, {kInsertProperties, kTable, 1, 1}};
  Set(ed, 0x80002, StandinDWordValue(1));
  EXPECT_EQ(ed.broadphase, 1);
  EXPECT_EQ(Calls(&ed), reinsert);
  Set(ed, 0x80002, StandinDWordValue(0));
  EXPECT_EQ(ed.broadphase, 0);
  EXPECT_EQ(Calls(&ed), reinsert + kHideWorldBox);
  // The value rows tell the host nothing.
  Set(ed, 0x80009, StandinFloatValue(2.0f));
  Set(ed, 0x8000d, StandinDWordValue(7));
  EXPECT_EQ(Calls(&ed), HostCalls{});
}

TEST_F(QuorvelSheet, ACheckBoxStoresTheHostsValueNotifiesAndRefreshesItsRow) {
  // Byte offsets instead of field names, so the test also pins the record's layout: moving one of
  // these fields would break it.
  const struct {
    uint32_t id;
    size_t offset;
  } boxes[] = {{0x8000f, 72}, {0x80010, 76}, {0x80011, 80}, {0x80012, 84}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.id);
    // The value 2 shows that the number is stored as passed and not reduced to 0 or 1.
    for (int32_t value : {1, 0, 2}) {
      QuorvelEditData ed = Created();
      // The expected record is a full copy with four bytes changed, so a write that spills into a
      // neighbouring field fails the comparison.
      QuorvelEditData expected = ed;
      std::memcpy(reinterpret_cast<uint8_t*>(&expected) + box.offset, &value, 4);
      module->Call("SetPropCheck", {S(), Word(&ed), box.id, uint32_t(value)});
      EXPECT_EQ(std::memcmp(&ed, &expected, sizeof ed), 0) << "only its field, as passed";
      EXPECT_EQ(Calls(&ed), (HostCalls{{kNotifyEditDataChanged, 0, 0, 0},
                                       {kRefreshProperty, int32_t(box.id), 1, 0}}));
      EXPECT_EQ(int32_t(module->Call("GetPropCheck", {S(), Word(&ed), box.id})), value);
    }
  }
  QuorvelEditData ed = Created();
  EXPECT_EQ(module->Call("GetPropCheck", {S(), Word(&ed), 0x8000f}), 1u) << "warm starting";
  EXPECT_EQ(module->Call("GetPropCheck", {S(), Word(&ed), 0x80012}), 0u) << "automatic update";
  // Rows that are not check boxes, the id after the last row and the extreme ids: setting them
  // must change nothing, reading them gives 0, and the final check shows the host is told nothing.
  for (uint32_t id : {0x80001u, 0x80002u, 0x8000eu, 0x80013u, 0u, 0xFFFFFFFFu}) {
    QuorvelEditData before = ed;
    module->Call("SetPropCheck", {S(), Word(&ed), id, 1});
    EXPECT_EQ(std::memcmp(&ed, &before, sizeof ed), 0) << id;
    EXPECT_EQ(module->Call("GetPropCheck", {S(), Word(&ed), id}), 0u) << id;
  }
  EXPECT_EQ(Calls(&ed), HostCalls{});
}

TEST_F(QuorvelSheet, WithoutServicesOrTheirCallFunctionNothingIsCalled) {
  QuorvelEditData ed = Created();
  // Two ways of being without a host: services present but with a null call function, and further
  // down a null services pointer. In both the settings must still be stored; only the host calls
  // drop out.
  host->services()->CallFunction = nullptr;
  EXPECT_EQ(module->Call("GetProperties", {S(), Word(&ed), 0}), 1u);
  module->Call("SetPropCheck", {S(), Word(&ed), 0x80012, 1});
  Set(ed, 0x80002, StandinDWordValue(1));
  module->Call("SetPropCheck", {0, Word(&ed), 0x80011, 1});
  module->Call("ReleaseProperties", {0, Word(&ed), 0});
  EXPECT_EQ(ed.autoUpdate, 1);
  EXPECT_EQ(ed.useSplitImpulse, 1);
  EXPECT_EQ(ed.broadphase, 1);
  EXPECT_TRUE(host->serviceCalls.empty());
}

// --- values -------------------------------------------------------------------------------

// A record whose every field holds its own value.
QuorvelEditData Distinct(QuorvelEditData ed) {
  // Negative, so that reading the 16-bit field back also tests the sign extension to 32 bits.
  ed.broadphase = -2;
  const float floats[10] = {-1.5f, -2.5f, -3.5f, 4.5f, 5.5f, 6.5f, 0.25f, -9.75f, 0.125f, 0.0166f};
  // One copy fills ten floats in a row, from worldMin through the maximum, the gravity and the
  // timestep: 40 bytes from offset 24, ending at 64 where the integers begin. It relies on these
  // fields being adjacent.
  std::memcpy(ed.worldMin, floats, sizeof floats);
  ed.maxSubSteps = -3;
  ed.numIterations = 77;
  ed.warmStarting = 5;
  ed.useCCD = 6;
  ed.useSplitImpulse = 7;
  ed.autoUpdate = 8;
  return ed;
}

TEST_F(QuorvelSheet, GetPropValueGivesEachRowsClassAndValueOrNull) {
  QuorvelEditData fresh = Created();
  QuorvelEditData ed = Distinct(fresh);
  // Gives the float's bit pattern, so that float and integer rows share one exact comparison in
  // the table of cases.
  auto flt = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  const struct {
    uint32_t id;
    uint32_t classId;  // 0: null
    uint32_t bits;
  } cases[] = {
      {0x80001, 0, 0},
      {0x80002, kDWordValueClass, uint32_t(-2)},
      {0x80003, kFloatValueClass, flt(-1.5f)},   {0x80004, kFloatValueClass, flt(-2.5f)},
      {0x80005, kFloatValueClass, flt(-3.5f)},   {0x80006, kFloatValueClass, flt(4.5f)},
      {0x80007, kFloatValueClass, flt(5.5f)},    {0x80008, kFloatValueClass, flt(6.5f)},
      {0x80009, kFloatValueClass, flt(0.25f)},   {0x8000a, kFloatValueClass, flt(-9.75f)},
      {0x8000b, kFloatValueClass, flt(0.125f)},  {0x8000c, kFloatValueClass, flt(0.0166f)},
      {0x8000d, kDWordValueClass, uint32_t(-3)}, {0x8000e, kDWordValueClass, 77},
      {0x8000f, 0, 0}, {0x80010, 0, 0}, {0x80011, 0, 0}, {0x80012, 0, 0},
      {0, 0, 0}, {0x80013, 0, 0}, {0xFFFFFFFF, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CPropValue* v = Get(ed, c.id);
    // Null is expected for the heading row, the check boxes, which are read through GetPropCheck,
    // and ids outside the table.
    if (c.classId == 0) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    // Exactly one new value per read; the matching check after the release shows that it is really
    // gone.
    EXPECT_EQ(prop_values::gAlive, alive + 1);
    PropValueView view = ViewPropValue(v);
    EXPECT_EQ(view.classId, c.classId);
    EXPECT_EQ(view.bits, c.bits);
    ReleasePropValue(v);
    EXPECT_EQ(prop_values::gAlive, alive) << "released through its slot";
  }
  CPropValue* gravityY = Get(fresh, 0x8000a);
  EXPECT_EQ(ViewPropValue(gravityY).AsFloat(), -10.0f) << "a new record";
  ReleasePropValue(gravityY);

  // Makes every later allocation fail, so it has to stay at the end of the test. A float row and
  // an integer row must each answer null when no value can be made.
  prop_values::gGate = [] { return false; };
  EXPECT_EQ(Get(ed, 0x80002), nullptr) << "no memory";
  EXPECT_EQ(Get(ed, 0x80003), nullptr) << "no memory";
}

// A value of a class the sheet does not use.
uint32_t __thiscall TextClass(CPropValue*) { return FourCC("STRG"); }
// Only the slot that tells the class is filled. If SetPropValue used another slot of a foreign
// value, it would call through a null pointer, so asking the class has to come first.
const PropValueSlots kTextSlots = {nullptr, nullptr, nullptr, &TextClass};

TEST_F(QuorvelSheet, SetPropValueStoresOnlyTheRowsClassAndAWrongOrNullValueChangesNothing) {
  // Laid out like a value, with the slots first and a 32-bit payload after them. It lives on the
  // stack and has no release slot, so it must not go to ReleasePropValue.
  struct TextValue {
    const PropValueSlots* slots;
    uint32_t value;
  } text = {&kTextSlots, 0x41424344};
  // Runs one id past the last row, so an unknown id is tried with all four kinds of value too.
  for (uint32_t id = 0x80001; id <= 0x80013; ++id) {
    SCOPED_TRACE(id);
    bool floatRow = id >= 0x80003 && id <= 0x8000c;
    enum Given { Right, Wrong, Foreign, Null };
    for (Given given : {Right, Wrong, Foreign, Null}) {
      QuorvelEditData ed = Distinct(Created());
      QuorvelEditData expected = ed;
      auto* bytes = reinterpret_cast<uint8_t*>(&expected);
      const float f = 1234.5f;
      const uint32_t n = 0x1234;
      CPropValue* value = nullptr;
      if (given == Right || given == Wrong) {
        // Right on a float row and Wrong on any other row give a float; the other two pairs give
        // an integer. For the heading, the check boxes and 0x80013 even the Right value must be
        // ignored, as no line below changes expected for them.
        bool asFloat = (given == Right) == floatRow;
        value = asFloat ? StandinFloatValue(f) : StandinDWordValue(n);
      } else if (given == Foreign) {
        value = reinterpret_cast<CPropValue*>(&text);
      }
      // The float rows lie four bytes apart from offset 24: 0x8000a, the Y gravity, is at 24 + 4 *
      // 7 = 52.
      if (given == Right && floatRow) std::memcpy(bytes + 24 + 4 * (id - 0x80003), &f, 4);
      if (given == Right && id == 0x80002) expected.broadphase = int16_t(n);
      if (given == Right && id == 0x8000d) expected.maxSubSteps = n;
      if (given == Right && id == 0x8000e) expected.numIterations = n;
      module->Call("SetPropValue", {S(), Word(&ed), id, Word(value)});
      if (given == Right || given == Wrong) ReleasePropValue(value);
      EXPECT_EQ(std::memcmp(&ed, &expected, sizeof ed), 0) << "given " << given;
      bool called = !host->serviceCalls.empty();
      host->serviceCalls.clear();
      // Of all the pairs only a proper value for the broadphase row may reach the host, since that
      // row alone changes which rows are shown.
      EXPECT_EQ(called, given == Right && id == 0x80002) << "given " << given;
    }
  }
}

TEST_F(QuorvelSheet, TheBroadphaseKeepsItsLow16BitsAndReadsBackSignExtended) {
  QuorvelEditData ed = Created();
  // 0x12345 has a bit above the low 16. A 32-bit store would put 0x0001 into bytes 22-23, which
  // the alignment check at the end would notice.
  Set(ed, 0x80002, StandinDWordValue(0x12345));
  EXPECT_EQ(ed.broadphase, 0x2345);
  Set(ed, 0x80002, StandinDWordValue(0xFFFF));
  EXPECT_EQ(ed.broadphase, -1);
  // The stored 16 bits 0xFFFF must come back as the 32-bit -1, not as 65535.
  CPropValue* v = Get(ed, 0x80002);
  EXPECT_EQ(ViewPropValue(v).AsInt(), -1);
  ReleasePropValue(v);
  EXPECT_EQ(ed.alignment, 0) << "bytes 22-23 untouched";
}

// --- enabled rows and what the sheet shows ------------------------------------------------

TEST_F(QuorvelSheet, OnlySweepAndPruneEnablesTheWorldBoxRows) {
  for (int16_t broadphase : {0, 1, 2}) {
    QuorvelEditData ed = Created();
    ed.broadphase = broadphase;
    for (uint32_t id : {0x80000u, 0x80001u, 0x80002u, 0x80003u, 0x80004u, 0x80005u, 0x80006u,
                        0x80007u, 0x80008u, 0x80009u, 0x8000cu, 0x8000eu, 0x8000fu, 0x80012u,
                        0x80013u, 0u, 0xFFFFFFFFu}) {
      // Everything outside the six box rows answers 1, including ids that are not in the table.
      bool box = id >= 0x80003 && id <= 0x80008;
      EXPECT_EQ(module->Call("IsPropEnabled", {S(), Word(&ed), id}), box ? broadphase == 1 : 1u)
          << "broadphase " << broadphase << ", id " << id;
    }
  }
}

TEST_F(QuorvelSheet, ANewObjectShowsTwelveRowsAndSweepAndPruneBringsTheBoxWithItsValues) {
  QuorvelEditData ed = Created();
  module->Call("GetProperties", {S(), Word(&ed), 0});
  std::vector<uint32_t> shown = ShownRows(Calls(&ed));
  // Eighteen rows inserted less the six of the box leaves twelve, in table order.
  EXPECT_EQ(shown, (std::vector<uint32_t>{0x80001, 0x80002, 0x80009, 0x8000a, 0x8000b, 0x8000c,
                                          0x8000d, 0x8000e, 0x8000f, 0x80010, 0x80011, 0x80012}));
  Set(ed, 0x80002, StandinDWordValue(1));
  // The earlier list is passed on, so the count of 18 also proves that the old rows were removed
  // before the insert; without that it would be 30.
  shown = ShownRows(Calls(&ed), shown);
  EXPECT_EQ(shown.size(), 18u);
  for (uint32_t id = 0x80003; id <= 0x80008; ++id) {
    CPropValue* v = Get(ed, id);
    // Ids 0x80003 to 0x80005 are the minimum corner, the next three the maximum.
    EXPECT_EQ(ViewPropValue(v).AsFloat(), id < 0x80006 ? -1000.0f : 1000.0f) << id;
    ReleasePropValue(v);
  }
  Set(ed, 0x80004, StandinFloatValue(-50.0f));
  Set(ed, 0x80002, StandinDWordValue(0));
  shown = ShownRows(Calls(&ed), shown);
  EXPECT_EQ(shown.size(), 12u);
  EXPECT_EQ(ed.worldMin[1], -50.0f) << "hidden values stay stored";
  Set(ed, 0x80002, StandinDWordValue(2));
  EXPECT_EQ(ShownRows(Calls(&ed), shown).size(), 12u) << "2 hides the box like 0";
}

// --- the record ---------------------------------------------------------------------------

TEST_F(QuorvelSheet, CreateObjectWritesOnlyTheSettingsNeverTheHeaderOrBytes22To23) {
  const QuorvelEditData defaults = DefaultQuorvelEditData();
  auto* want = reinterpret_cast<const uint8_t*>(&defaults);
  // Counts over both rounds the trailing bytes that hold what is expected: 24 zeros in the editor
  // plus 24 untouched bytes outside it make 48.
  int menus = 0;
  HostServices* services = host->services();
  for (void* mainWindow : {host->frameWindow(), static_cast<void*>(nullptr)}) {
    SCOPED_TRACE(mainWindow ? "in the editor" : "outside the editor");
    services->mainWindow = mainWindow;
    uint8_t ed[112];
    // A fill pattern instead of zeros, so that a byte written as zero can be told from one not
    // written at all.
    std::memset(ed, 0xCD, sizeof ed);
    EditHeader header{};
    header.editSize = 112;
    header.editVersion = 1;
    // Distinct values in the host's fields make any overwritten or swapped field visible in the
    // comparison after the call.
    header.hostField0 = 0x11111111;
    header.hostField1 = 0x22222222;
    header.hostField2 = 0x33333333;
    std::memcpy(ed, &header, sizeof header);
    EXPECT_EQ(module->Call("CreateObject", {S(), 0, Word(ed)}), 0u);
    EXPECT_EQ(std::memcmp(ed, &header, sizeof header), 0) << "the host's header";
    EXPECT_EQ(std::memcmp(ed + 20, want + 20, 2), 0) << "broadphase";
    EXPECT_EQ(ed[22], 0xCD);
    EXPECT_EQ(ed[23], 0xCD);
    EXPECT_EQ(std::memcmp(ed + 24, want + 24, 64), 0) << "bytes 24-87";
    for (int i = 88; i < 112; ++i) menus += ed[i] == (mainWindow ? 0 : 0xCD);
    EXPECT_EQ(Calls(ed), (HostCalls{{kNotifyEditDataChanged, 0, 0, 0}}));
  }
  EXPECT_EQ(menus, 48) << "the last 24 bytes: zero in the editor, untouched outside it";
  EXPECT_EQ(module->Call("CreateObject", {S(), 0, 0}), 0u);
  EXPECT_TRUE(host->serviceCalls.empty()) << "nothing for a null record";
  module->Call("RemoveObject", {S(), 0, 0, 0});  // null record, nothing to free
}

TEST_F(QuorvelSheet, TheSheetsRecordIsWhatTheRunTimeBuildsItsWorldFrom) {
  QuorvelEditData ed = Created();
  Set(ed, 0x80002, StandinDWordValue(1));
  const float box[6] = {-30, -40, -50, 60, 70, 80};
  // The box array follows the row order, minimum X, Y, Z and then maximum X, Y, Z, so index i
  // belongs to row 0x80003 + i.
  for (uint32_t i = 0; i < 6; ++i) Set(ed, 0x80003 + i, StandinFloatValue(box[i]));
  Set(ed, 0x80009, StandinFloatValue(1.5f));
  Set(ed, 0x8000a, StandinFloatValue(-3.0f));
  Set(ed, 0x8000b, StandinFloatValue(0.5f));
  Set(ed, 0x8000c, StandinFloatValue(1.0f / 60));
  Set(ed, 0x8000d, StandinDWordValue(3));
  Set(ed, 0x8000e, StandinDWordValue(20));
  module->Call("SetPropCheck", {S(), Word(&ed), 0x80010, 0});  // CCD off
  module->Call("SetPropCheck", {S(), Word(&ed), 0x80011, 1});
  module->Call("SetPropCheck", {S(), Word(&ed), 0x80012, 1});
  // Warm starting off and automatic update on are the reverse of a new record's values, so a run
  // time that ignored the record and used those would be caught.
  module->Call("SetPropCheck", {S(), Word(&ed), 0x8000f, 0});

  QuorvelCalls q = New(ed);
  namespace e = qa::expression;
  EXPECT_EQ(q.Int(e::WorldBroadPhase), 1);
  EXPECT_EQ(q.Float(e::WorldGravityX), 1.5f);
  EXPECT_EQ(q.Float(e::WorldGravityY), -3.0f);
  EXPECT_EQ(q.Float(e::WorldGravityZ), 0.5f);
  const int32_t boundary[6] = {e::WorldBoundaryMinX, e::WorldBoundaryMinY, e::WorldBoundaryMinZ,
                               e::WorldBoundaryMaxX, e::WorldBoundaryMaxY, e::WorldBoundaryMaxZ};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q.Float(boundary[i]), box[i]) << i;
  // Exact equality is right here: the float is only stored and read back, never recomputed.
  EXPECT_EQ(q.Float(e::WorldTimestep), 1.0f / 60);
  EXPECT_EQ(q.Int(e::WorldMaxSubSteps), 3);
  EXPECT_EQ(q.Int(e::WorldNumIterations), 20);
  EXPECT_EQ(q.Int(e::WorldCCDEnabled), 0);
  EXPECT_EQ(q.Int(e::WorldSplitImpulseEnabled), 1);
  EXPECT_EQ(q.Int(e::WorldAutoUpdateEnabled), 1);
  EXPECT_EQ(q.Int(e::WorldWarmStartEnabled), 0);
}

// --- the icon -----------------------------------------------------------------------------

RECT ObjectRect(StandinModule& m, uint32_t services, LONG left, LONG top) {
  // Only the corner is given; right and bottom start at 0, so the values the tests see there come
  // from the export.
  RECT rect{left, top, 0, 0};
  m.Call("GetObjectRect", {services, Word(&rect), 0, 0});
  return rect;
}

// 5 x 4, no alpha plane; magenta (the transparent colour) on the diagonal.
TestImage IconImage() {
  TestImage image;
  image.width = 5;
  image.height = 4;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      bool key = x == y;
      // Bytes in the order blue, green, red, alpha. Off the diagonal red is at most 100 + 4 + 3 =
      // 107, so no ordinary pixel can be mistaken for magenta.
      image.bgra.insert(image.bgra.end(), {uint8_t(key ? 0xFF : 20 * x), uint8_t(key ? 0 : 30 * y),
                                           uint8_t(key ? 0xFF : 100 + x + y), 0});
    }
  return image;
}

// The icon file named like the program (the module of a linked frame), beside it.
class IconFile {
 public:
  // Cutting the last three characters of the path and adding "png" swaps the extension, which
  // works only for a three-letter one such as "exe". The object must exist before Initialize and
  // live until the icon has been read.
  explicit IconFile(const std::string& bytes) {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    path_ = std::string(exe, n - 3) + "png";
    HANDLE f = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  // Removes the file so that later tests do not find an icon beside the program.
  ~IconFile() { DeleteFileA(path_.c_str()); }

 private:
  std::string path_;
};

TEST_F(QuorvelSheet, TheIconIsTheDescriptionsWithTheTransparentColourAndSetsTheRect) {
  const TestImage image = IconImage();
  IconFile file(EncodePng(image));
  module->Call("Initialize", {S(), 0});

  HostSurface icon;
  EXPECT_EQ(int32_t(module->Call("MakeIconEx", {S(), Word(&icon), 0, 0, 0})), 0);
  ASSERT_EQ(icon.GetWidth(), 5);
  ASSERT_EQ(icon.GetHeight(), 4);
  EXPECT_EQ(icon.GetTransparentColour(), 0xFF00FFu);
  uint8_t* pixels = icon.LockBuffer();
  ASSERT_NE(pixels, nullptr);
  int mismatches = 0;
  // Compares blue, green and red and skips the fourth byte, as the image has no alpha plane.
  // Mismatches are counted so that a wrong picture gives one failure instead of twenty.
  for (size_t i = 0; i < 20; ++i)
    mismatches += std::memcmp(pixels + 4 * i, &image.bgra[4 * i], 3) != 0;
  icon.UnlockBuffer(pixels);
  EXPECT_EQ(mismatches, 0);

  // The icon's size is added to the corner: 10 + 5 = 15 and 20 + 4 = 24.
  RECT rect = ObjectRect(*module, S(), 10, 20);
  EXPECT_EQ(rect.right, 15);
  EXPECT_EQ(rect.bottom, 24);

  HostSurface frame;
  ASSERT_TRUE(frame.Create(16, 16, &frame));
  pixels = frame.LockBuffer();
  std::memset(pixels, 0x11, 16 * 16 * 4);
  frame.UnlockBuffer(pixels);
  // The same number 7 ties the services to the surface registered on the next line; that is how
  // EditorDisplay finds where to draw.
  host->services()->editWindowId = 7;
  HxStandinSetEditorSurface(7, &frame);
  RECT at{3, 6, 8, 10};
  module->Call("EditorDisplay", {S(), 0, 0, 0, Word(&at)});
  pixels = frame.LockBuffer();
  mismatches = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* p = pixels + (size_t(y) * 16 + x) * 4;
      int32_t ix = x - 3, iy = y - 6;
      bool inside = ix >= 0 && ix < 5 && iy >= 0 && iy < 4;
      const uint8_t background[3] = {0x11, 0x11, 0x11};
      // Pixel (5, 7) of the frame is (2, 1) in the icon, so index 1 * 5 + 2 = 7 is expected there.
      // Pixel (4, 7) is (1, 1), on the magenta diagonal, and must keep the background.
      const uint8_t* want = inside && ix != iy ? &image.bgra[size_t(iy * 5 + ix) * 4] : background;
      mismatches += std::memcmp(p, want, 3) != 0;
    }
  frame.UnlockBuffer(pixels);
  EXPECT_EQ(mismatches, 0) << "the icon at the rect's corner, its magenta pixels left out";

  // Unregisters the surface before frame goes out of scope. The calls that follow only have to
  // return, without a surface, without services and without a rectangle.
  HxStandinSetEditorSurface(7, nullptr);
  module->Call("EditorDisplay", {S(), 0, 0, 0, Word(&at)});  // no editor surface: nothing
  module->Call("EditorDisplay", {0, 0, 0, 0, Word(&at)});
  module->Call("EditorDisplay", {S(), 0, 0, 0, 0});
}

// Reported success without an icon, and an empty rectangle that cannot be picked.
TEST_F(QuorvelSheet, WithoutAnIconMakeIconExFailsTheRectIs32By32AndNothingIsDrawn) {
  auto expectNoIcon = [&] {
    HostSurface icon;
    EXPECT_EQ(int32_t(module->Call("MakeIconEx", {S(), Word(&icon), 0, 0, 0})), -1);
    EXPECT_EQ(icon.GetWidth(), 0);
    RECT rect = ObjectRect(*module, S(), 10, 20);
    // Without an icon the size falls back to 32 by 32: 10 + 32 = 42 and 20 + 32 = 52.
    EXPECT_EQ(rect.right, 42);
    EXPECT_EQ(rect.bottom, 52);
    HostSurface frame;
    ASSERT_TRUE(frame.Create(4, 4, &frame));
    host->services()->editWindowId = 7;
    HxStandinSetEditorSurface(7, &frame);
    RECT at{0, 0, 4, 4};
    module->Call("EditorDisplay", {S(), 0, 0, 0, Word(&at)});
    uint8_t* pixels = frame.LockBuffer();
    int drawn = 0;
    // Any non-zero byte counts as drawn, which relies on the new surface starting out all zero.
    for (int i = 0; i < 4 * 4 * 4; ++i) drawn += pixels[i] != 0;
    frame.UnlockBuffer(pixels);
    EXPECT_EQ(drawn, 0);
    HxStandinSetEditorSurface(7, nullptr);
  };
  {
    SCOPED_TRACE("no icon in the description");
    Frame::description->icon.Discard();
    expectNoIcon();
  }
  {
    SCOPED_TRACE("no image filter to decode it");
    IconFile file(EncodePng(IconImage()));
    // Taken away before Initialize runs again, so the file is there but cannot be decoded, and the
    // outcome must equal that of having no icon.
    host->services()->imageFilterManager = nullptr;
    module->Call("Initialize", {S(), 0});
    expectNoIcon();
  }
  EXPECT_EQ(int32_t(module->Call("MakeIconEx", {S(), 0, 0, 0, 0})), -1) << "no surface";
}

// --- the built module ---------------------------------------------------------------------

// Values of the module's heap are released by the host through their slots, and the
// module reads the host's values.
TEST_F(QuorvelSheet, TheBuiltModulesValuesCrossToTheHostAndBack) {
  // Loads the built file next to the linked copy, so values really cross between two separately
  // built pieces of code.
  StandinModule quorvel(app->Install("Quorvel.hxo"));
  ASSERT_TRUE(quorvel.loaded());
  quorvel.Call("Initialize", {S(), 0});
  QuorvelEditData ed{};
  ed.header.editSize = sizeof ed;
  quorvel.Call("CreateObject", {S(), 0, Word(&ed)});
  auto* v = reinterpret_cast<CPropValue*>(
      uintptr_t(quorvel.Call("GetPropValue", {S(), Word(&ed), 0x8000a})));
  ASSERT_NE(v, nullptr);
  CPropValue* local = StandinFloatValue(0);
  // Different slots show that the value was made by the module's code. Its release therefore has
  // to go through the slots it carries, not through the test's own.
  EXPECT_NE(v->slots, local->slots) << "the module's own slots";
  ReleasePropValue(local);
  PropValueView view = ViewPropValue(v);
  EXPECT_EQ(view.classId, kFloatValueClass);
  EXPECT_EQ(view.AsFloat(), -10.0f);
  ReleasePropValue(v);
  CPropValue* mine = StandinDWordValue(42);
  // The other direction: the module must recognise the class of a value made by the test and read
  // its number through the test's slots.
  quorvel.Call("SetPropValue", {S(), Word(&ed), 0x8000e, Word(mine)});
  ReleasePropValue(mine);
  EXPECT_EQ(ed.numIterations, 42);
}

TEST_F(QuorvelSheet, TheModuleCarriesA32By32IconWithoutAlpha) {
  StandinModule quorvel(app->Install("Quorvel.hxo"));
  ASSERT_TRUE(quorvel.loaded());
  quorvel.Call("Initialize", {S(), 0});
  HostSurface icon;
  EXPECT_EQ(int32_t(quorvel.Call("MakeIconEx", {S(), Word(&icon), 0, 0, 0})), 0);
  EXPECT_EQ(icon.GetWidth(), 32);
  EXPECT_EQ(icon.GetHeight(), 32);
  EXPECT_EQ(icon.HasAlpha(), 0) << "the transparent colour marks what is left out";
  uint8_t* pixels = icon.LockBuffer();
  ASSERT_NE(pixels, nullptr);
  // Magenta reads the same in blue-green-red and red-green-blue order, so the check does not
  // depend on the byte order.
  const uint8_t magenta[3] = {0xFF, 0x00, 0xFF};
  EXPECT_EQ(std::memcmp(pixels, magenta, 3), 0) << "the corner is left out";
  icon.UnlockBuffer(pixels);
  RECT rect = ObjectRect(quorvel, S(), 0, 0);
  EXPECT_EQ(rect.right, 32);
  EXPECT_EQ(rect.bottom, 32);
}

}  // namespace
