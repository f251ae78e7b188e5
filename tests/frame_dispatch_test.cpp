// The frame's call dispatch with test handlers: parameters asked from the host by type
// and in order, handlers bound only when their signature agrees with the description,
// results and their flags, defaults, re-entrant events and a missing Extension.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "checked_call.h"
#include "frame/description.h"
#include "frame/dispatch.h"
#include "frame/editor_exports.h"
#include "frame/exports.h"
#include "frame/loading.h"
#include "frame_test_object.h"
#include "standin_gtest.h"

namespace {

uint32_t FloatBits(float f) {
  uint32_t w;
  // Copies the bits instead of converting the number, so -0.0f gives 0x80000000 and can be told
  // from 0.0f, although the two compare equal as floats.
  std::memcpy(&w, &f, 4);
  return w;
}

// One stand-in runtime and one linked module for the whole suite.
class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host = new StandinRuntime();
    // The raw pointer takes over ownership here; TearDownTestSuite deletes it.
    module = LinkedFrameModule().release();
  }
  static void TearDownTestSuite() {
    delete host;
    delete module;
  }
  void SetUp() override {
    gHandlerCalls.clear();
    gFailNewExtension = false;
    host->ClearEventHandlers();
    host->ClearEvents();
    // Must come before CreateInstance, because this call sets up the description that instances
    // are dispatched through.
    module->Call("Initialize", {Word(host->services()), 0});
    ASSERT_NE(Frame::description, nullptr);
    in = host->CreateInstance(*module, nullptr, 0);
    ASSERT_NE(in, nullptr);
  }
  // Ends only because DestroyInstance takes the instance off the host's list. It also covers
  // instances a test created itself or left behind after a failed assertion.
  void TearDown() override {
    while (!host->instances().empty()) host->DestroyInstance(host->instances().back().get());
    gFailNewExtension = false;
    // Lowered here as well as in the test that raises it, since a failed assertion there would
    // otherwise leave it set for the next test.
    gHandleThrows = false;
  }
  // Names in call order, so one comparison checks which handlers ran, how often and in what
  // sequence.
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (auto& c : gHandlerCalls) names.push_back(c.name);
    return names;
  }

  static StandinRuntime* host;
  static StandinModule* module;
  // Owned by the host; tests must not delete it.
  StandinInstance* in = nullptr;
};
StandinRuntime* Dispatch::host = nullptr;
StandinModule* Dispatch::module = nullptr;

TEST_F(Dispatch, ActionAsksIntegerFloatAndHostFormInOrderAndPassesExactValues) {
  // Negative zero loses its sign if the value passes through an integer on the way, so only an
  // exact copy of the bits passes.
  const float f = -0.0f;
  EXPECT_EQ(host->Action(in, 1, {HostParam::Int(-7), HostParam::Float(f), HostParam::Text("a.obj")},
                         111, 222),
            0);
  // An integer is asked as 0, a float as 2 and the text of an action in the host's own form, -1.
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0, 2, -1}));
  // A fatal check, because the next line indexes the vector.
  ASSERT_EQ(gHandlerCalls.size(), 1u);
  const HandlerCall& c = gHandlerCalls[0];
  EXPECT_EQ(c.name, "Mixed");
  EXPECT_EQ(int32_t(c.words[0]), -7);
  EXPECT_EQ(c.words[1], FloatBits(f));
  EXPECT_EQ(c.text, "a.obj");

  gHandlerCalls.clear();
  const float pi = 3.14159274f;
  host->Action(in, 1, {HostParam::Int(1), HostParam::Float(pi), HostParam::Text("")});
  ASSERT_EQ(gHandlerCalls.size(), 1u);
  EXPECT_EQ(gHandlerCalls[0].words[1], FloatBits(pi));
}

TEST_F(Dispatch, ParameterTypesOtherThanNumbersAreAskedInTheHostsForm) {
  HostObjectHeader* other = host->MakeForeignObject(FourCC("OTHR"), 200);
  host->Action(in, 7, {HostParam::Address(other), HostParam::Int(0x00FF8040), HostParam::Text("t")});
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{-1, -1, -1}));
  ASSERT_EQ(gHandlerCalls.size(), 1u);
  // The object arrives as its bare address in a single word; the frame does not look into it or
  // convert it.
  EXPECT_EQ(gHandlerCalls[0].words[0], Word(other));
  EXPECT_EQ(gHandlerCalls[0].words[1], 0x00FF8040u);
  EXPECT_EQ(gHandlerCalls[0].text, "t");

  gHandlerCalls.clear();
  host->Action(in, 8, {HostParam::Int(5)});  // a type the frame does not know
  // Holds the questions of the latest call alone: one entry here, not the three of the call before
  // added to it.
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{-1}));
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"Unknown"}));
}

TEST_F(Dispatch, ConditionReadsItsParametersFromTheHostAndIgnoresParam1AndParam2) {
  // The asked values are equal (4, 4) while param1 and param2 differ (9, 8). The call with 4 and 5
  // below turns this round and passes 4, 4 as param1 and param2, so a frame that compared those
  // two would get both answers wrong.
  EXPECT_EQ(host->Condition(in, 1, {HostParam::Int(4), HostParam::Int(4)}, 9, 8), 1);
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0, 0}));
  ASSERT_EQ(gHandlerCalls.size(), 1u);
  EXPECT_EQ(gHandlerCalls[0].words, (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(host->Condition(in, 1, {HostParam::Int(4), HostParam::Int(5)}, 4, 4), 0);
  EXPECT_EQ(host->Condition(in, 3, {HostParam::Int(1)}), 1);
  EXPECT_EQ(host->Condition(in, 3, {HostParam::Int(0)}), 0);
  EXPECT_EQ(host->Condition(in, 0), 1);
}

TEST_F(Dispatch, ExpressionReadsFirstThenNextParametersWithItsOwnArgument) {
  AceResult r = host->Expression(in, 2, {HostParam::Int(1), HostParam::Int(2), HostParam::Int(3)});
  // The handler builds 1 * 100 + 2 * 10 + 3, so parameters read in the wrong order change the
  // result: reversed, they would give 321.
  EXPECT_EQ(r.value, 123);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(host->unreadParams(), 0u);
  // The stand-in checks the token and restarts its queue on the first routine only, so a
  // wrong routine or argument shows as a failure or as repeated values.
  ASSERT_EQ(gHandlerCalls.size(), 1u);
  EXPECT_EQ(gHandlerCalls[0].words, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(Dispatch, ExpressionResultsCarryTheirFlags) {
  AceResult half = host->Expression(in, 0, {HostParam::Int(1)});
  EXPECT_EQ(half.flags, kResultFloat);
  // The integer field carries the float's bit pattern, 0x3FC00000 for 1.5f, not the number
  // converted to 1. The flag is what tells the host how to read it.
  EXPECT_EQ(uint32_t(half.value), FloatBits(1.5f));
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0}));

  AceResult name = host->Expression(in, 1);
  EXPECT_EQ(name.flags, kResultText);
  EXPECT_STREQ(name.AsText(), "probe");

  AceResult minus = host->Expression(in, 3);
  EXPECT_EQ(minus.value, -1);
  EXPECT_EQ(minus.flags, 0);

  AceResult twice = host->Expression(in, 5, {HostParam::Float(0.75f)});
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{2}));
  EXPECT_EQ(twice.AsFloat(), 1.5f);
  EXPECT_EQ(twice.flags, kResultFloat);

  AceResult length = host->Expression(in, 6, {HostParam::Text("four")});
  // Text is asked as type 1 for an expression, where an action asks for it as -1.
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{1}));
  EXPECT_EQ(length.value, 4);

  // The flag is added to what the record holds.
  in->rd->aceNumber = 3;
  // A bit that is already set shows whether the frame adds its flag or overwrites the field. The
  // calls below go straight to Frame::Expression so that the host's own handling of the record
  // stays out of it.
  in->rd->resultFlags = 0x0001;
  EXPECT_EQ(Frame::Expression(in->rd, 0), -1);
  EXPECT_EQ(in->rd->resultFlags, 0x0001);
  in->rd->aceNumber = 1;
  Frame::Expression(in->rd, 0);
  EXPECT_EQ(in->rd->resultFlags, 0x0001 | kResultText);
}

TEST_F(Dispatch, HandlersWithoutBindingGiveDefaultsAndReadNothing) {
  struct Case {
    const char* what;
    int kind;  // 0 action, 1 condition, 2 expression
    int32_t n;
    // Parameters laid out for the call; all of them must still be unread afterwards.
    size_t queued;
  };
  const Case cases[] = {
      {"action DUMMY with a parameter", 0, 2, 1},
      {"handler with one parameter for two", 0, 4, 2},
      {"text handler for an integer", 0, 5, 1},
      {"condition DUMMY", 1, 2, 0},
      {"expression DUMMY returning Float", 2, 4, 0},
      {"float handler for an integer expression", 2, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HostParam> params(c.queued, HostParam::Int(1));
    if (c.kind == 0) {
      EXPECT_EQ(host->Action(in, c.n, params), 0);
    } else if (c.kind == 1) {
      EXPECT_EQ(host->Condition(in, c.n, params), 0);
    } else {
      AceResult r = host->Expression(in, c.n, params);
      EXPECT_EQ(r.value, 0);
      EXPECT_EQ(r.flags, 0);
    }
    // The binding has to be looked at before any parameter is asked for, so an unbound number
    // leaves the host's queue untouched.
    EXPECT_TRUE(host->askedTypes().empty());
    EXPECT_EQ(host->unreadParams(), c.queued);
  }
  // Nothing clears the log inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(gHandlerCalls.empty());
}

TEST_F(Dispatch, AceNumbersOutsideTheCountsGetTheDefaultAnswer) {
  // The test description has actions and expressions 0 to 8 and conditions 0 to 3, so 9 is the
  // first number past the longer tables. -1 and 0x7FFFFFFF catch a bounds check that is made in
  // one direction only or that overflows.
  for (int32_t n : {-1, 9, 40, 0x7FFFFFFF}) {
    SCOPED_TRACE(n);
    in->rd->aceNumber = n;
    // Cleared on each round so that a flag set by one number is not blamed on the next.
    in->rd->resultFlags = 0;
    EXPECT_EQ(Frame::Action(in->rd, 1, 2), 0);
    EXPECT_EQ(Frame::Condition(in->rd, 1, 2), 0);
    EXPECT_EQ(Frame::Expression(in->rd, 0), 0);
    EXPECT_EQ(in->rd->resultFlags, 0);
  }
  EXPECT_TRUE(gHandlerCalls.empty());
}

TEST_F(Dispatch, AHandlerThatThrowsGivesTheDefaultAnswer) {
  EXPECT_EQ(host->Action(in, 6), 0);
  // An ordinary action straight after the one that threw shows that dispatch still works.
  EXPECT_EQ(host->Action(in, 0), 0);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"NoParameters"}));
}

// A frame whose per-frame work failed leaves the instance called every frame, as the host
// calls one whose frame went well.
TEST_F(Dispatch, AFrameThatThrowsKeepsTheInstanceCalled) {
  gHandleThrows = true;
  // 0 asks the host to keep calling; an instance without an Extension answers 1 instead.
  EXPECT_EQ(module->Call("HandleRunObject", {Word(in->rd)}), 0u);
  host->RunFrame();
  EXPECT_FALSE(in->stopped);
  gHandleThrows = false;
  host->RunFrame();
  EXPECT_FALSE(in->stopped);
  EXPECT_EQ(module->Call("HandleRunObject", {Word(in->rd)}), 0u);
}

TEST_F(Dispatch, ReentrantCallsFromInsideAnEventKeepTheOuterCallsValues) {
  // The inner calls use other values and more parameters than the outer action, so any parameter
  // storage shared between calls would show in the outer handler's words.
  host->OnEvent(in, 0, [&] {
    host->Action(in, 1, {HostParam::Int(5), HostParam::Float(9.0f), HostParam::Text("inner")});
    EXPECT_EQ(host->Expression(in, 2, {HostParam::Int(4), HostParam::Int(5), HostParam::Int(6)}).value,
              456);
  });
  host->Action(in, 3, {HostParam::Int(0), HostParam::Float(2.5f)});
  // Raise comes last because it is logged after the event has returned, which means its words are
  // read after both inner calls have run.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"Mixed", "Sum3", "Raise"}));
  EXPECT_EQ(gHandlerCalls.back().words, (std::vector<uint32_t>{0, FloatBits(2.5f)}));
  // The outer call's two questions, not the three of either inner call.
  EXPECT_EQ(host->askedTypes(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(host->CountEvents(in, 0), 1);

  gHandlerCalls.clear();
  AceResult r = host->Expression(in, 8, {HostParam::Int(77)});
  EXPECT_EQ(r.value, 77);
  EXPECT_EQ(gHandlerCalls.back().name, "Nested");
}

TEST_F(Dispatch, ASecondInitializeKeepsLiveInstancesRouted) {
  // Kept for its address only; it is not dereferenced after the second Initialize.
  ExtensionDescription* first = Frame::description;
  module->Call("Initialize", {Word(host->services()), 0});
  ASSERT_NE(Frame::description, first);
  // The instance was created under the first description and is now dispatched after the second
  // has taken its place.
  host->Action(in, 1, {HostParam::Int(1), HostParam::Float(1), HostParam::Text("x")});
  EXPECT_EQ(host->Condition(in, 0), 1);
  EXPECT_EQ(host->Expression(in, 3).value, -1);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"Mixed"}));
}

TEST_F(Dispatch, WithoutAnExtensionEveryEntryGivesItsDefault) {
  gFailNewExtension = true;
  StandinInstance* none = host->CreateInstance(*module, nullptr, 0);
  ASSERT_NE(none, nullptr);
  // Creation still succeeds; only the pointer in the run data tells that there is no Extension.
  EXPECT_EQ(reinterpret_cast<QuorvelRunData*>(none->rd)->extension, nullptr);
  EXPECT_EQ(host->Action(none, 1, {HostParam::Int(1), HostParam::Float(1), HostParam::Text("x")}), 0);
  EXPECT_TRUE(host->askedTypes().empty());
  // The same condition answers 1 on a working instance, so 0 can only be the default.
  EXPECT_EQ(host->Condition(none, 0), 0);
  AceResult r = host->Expression(none, 0, {HostParam::Int(1)});
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(module->Call("HandleRunObject", {Word(none->rd)}), 1u);
  host->DestroyInstance(none);
  EXPECT_TRUE(gHandlerCalls.empty());
}

TEST_F(Dispatch, DestroyRunObjectClearsTheExtensionPointer) {
  QuorvelRunData run{};
  // CreateRunObject is called directly here, so the test fills in the header that CreateInstance
  // would otherwise provide.
  run.header.runHeader = host->runHeader();
  EXPECT_EQ(CreateRunObject(&run.header, nullptr, nullptr), 0);
  ASSERT_NE(run.extension, nullptr);
  EXPECT_EQ(HandleRunObject(&run.header), 0);
  EXPECT_EQ(DestroyRunObject(&run.header, 0), 0);
  // The null pointer is what makes the second destroy harmless and lets HandleRunObject answer 1
  // below.
  EXPECT_EQ(run.extension, nullptr);
  EXPECT_EQ(DestroyRunObject(&run.header, 0), 0);  // a second call frees nothing
  EXPECT_EQ(HandleRunObject(&run.header), 1);
}

// The frame hands the host what the Extension's module says of itself: its build number,
// its EditData's size, flags and version, and clears the scratch bytes where the module
// keeps them.
TEST_F(Dispatch, TheModulesOwnAnswersComeFromTheExtension) {
  EXPECT_EQ(module->Call("GetInfos", {7}), uint32_t(kTestBuildNumber));
  RunInfo info{};
  EXPECT_EQ(module->Call("GetRunObjectInfos", {0, Word(&info)}), 1u);
  EXPECT_EQ(info.editDataSize, kTestEditDataSize);
  EXPECT_EQ(info.editFlags, kTestEditFlags);
  EXPECT_EQ(info.version, kTestVersion);

  // Not zero, so cleared bytes can be told from bytes nobody touched.
  const uint8_t kStale = 0xAB;
  std::vector<uint8_t> record(kTestEditDataSize, kStale);
  reinterpret_cast<EditHeader*>(record.data())->editSize = kTestEditDataSize;
  // Copied after editSize is written, so the two records differ in the scratch range alone and the
  // final comparison also catches a write outside it.
  std::vector<uint8_t> expected = record;
  std::fill(expected.begin() + kTestScratchOffset,
            expected.begin() + kTestScratchOffset + kTestScratchSize, 0);
  HostServices* services = host->services();
  void* window = services->mainWindow;
  services->mainWindow = reinterpret_cast<void*>(1);  // the editor runs
  EXPECT_EQ(LoadObject(services, 0, record.data(), 0), 0);
  // Put back because the host is shared by the whole suite.
  services->mainWindow = window;
  EXPECT_EQ(record, expected);
}

TEST_F(Dispatch, BindingsAgreeWithTheDescriptionOrStayNull) {
  const ExtensionDescription& d = *Frame::description;
  // The false entries here and in the two tables below are the same numbers that
  // HandlersWithoutBindingGiveDefaultsAndReadNothing calls; a new test action, condition or
  // expression needs both places kept in step.
  const bool actions[] = {true, true, false, true, false, false, true, true, true};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(d.actionHandlers[size_t(n)] != nullptr, actions[n]) << n;
  const bool conditions[] = {true, true, false, true};
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(d.conditionHandlers[size_t(n)] != nullptr, conditions[n]) << n;
  const bool expressions[] = {true, true, true, true, false, true, true, false, true};
  for (int n = 0; n < 9; ++n)
    EXPECT_EQ(d.expressionHandlers[size_t(n)] != nullptr, expressions[n]) << n;
}

}  // namespace
