// The host's property-value classes as the stand-in editor uses them: every slot called as
// thiscall with the stack check, values read by class, copies, comparisons and releases
// balanced on the heap that made them, and refused allocations.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "property_value_calls.h"
#include "standin_gtest.h"

namespace {

// Holds each test to a balance: the count of living values is noted before it and has to be the
// same after it, so a test must release what it makes, copies included.
class PropertyValues : public ::testing::Test {
 protected:
  void SetUp() override { alive = prop_values::gAlive; }
  void TearDown() override {
    // Clears the gate even when an ASSERT left the test early; otherwise the next test would start
    // with allocations still refused.
    prop_values::gGate = nullptr;
    EXPECT_EQ(prop_values::gAlive, alive) << "every value made was released";
  }
  int32_t alive = 0;
};

// Gives the float's bit pattern, for example 0x3F800000 for 1.0f. The copy through memcpy avoids
// reading a float through an integer pointer.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST_F(PropertyValues, EachClassCarriesItsIdAndItsValueAtPlus4) {
  CPropValue* d = StandinDWordValue(-7);
  CPropValue* f = StandinFloatValue(-10.0f);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ViewPropValue(d).classId, FourCC("DWRD"));
  EXPECT_EQ(ViewPropValue(d).AsInt(), -7);
  EXPECT_EQ(ViewPropValue(f).classId, FourCC("FLOT"));
  EXPECT_EQ(ViewPropValue(f).AsFloat(), -10.0f);
  // Both classes count on the same counter, one for each value made.
  EXPECT_EQ(prop_values::gAlive, alive + 2);
  ReleasePropValue(d);
  ReleasePropValue(f);
}

TEST_F(PropertyValues, ACopyIsANewObjectOfTheSameClassAndValue) {
  // Both values are made before the first pass, and each pass releases its own.
  for (CPropValue* v : {StandinDWordValue(0x12345), StandinFloatValue(0.02f)}) {
    // Taken now because v is released before the copy is compared with it.
    PropValueView original = ViewPropValue(v);
    CPropValue* c = CopyPropValue(v);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, v);
    EXPECT_TRUE(PropValuesEqual(c, v));
    ReleasePropValue(v);
    PropValueView copy = ViewPropValue(c);
    EXPECT_EQ(copy.classId, original.classId) << "the copy outlives its original";
    EXPECT_EQ(copy.bits, original.bits);
    ReleasePropValue(c);
  }
}

TEST_F(PropertyValues, EqualMeansSameClassAndEqualValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case owns its two values, and the loop below releases them after comparing. Floats
  // compare as numbers, not as bits: 0.0f and -0.0f differ in the sign bit yet are equal, while
  // two NaNs made from one value are not.
  struct Case {
    CPropValue* a;
    CPropValue* b;
    bool equal;
    const char* what;
  } cases[] = {
      {StandinDWordValue(5), StandinDWordValue(5), true, "same integer"},
      {StandinDWordValue(5), StandinDWordValue(6), false, "other integer"},
      {StandinFloatValue(1.5f), StandinFloatValue(1.5f), true, "same float"},
      {StandinFloatValue(0.0f), StandinFloatValue(-0.0f), true, "zero and minus zero"},
      {StandinFloatValue(nan), StandinFloatValue(nan), false, "NaN equals nothing"},
      {StandinDWordValue(int32_t(Bits(1.0f))), StandinFloatValue(1.0f), false,
       "the same bits in another class"},
      {StandinFloatValue(1.0f), StandinDWordValue(int32_t(Bits(1.0f))), false,
       "the same bits in another class, the other way"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PropValuesEqual(c.a, c.b), c.equal) << c.what;
    ReleasePropValue(c.a);
    ReleasePropValue(c.b);
  }
  CPropValue* v = StandinDWordValue(0);
  EXPECT_FALSE(PropValuesEqual(v, nullptr));
  ReleasePropValue(v);
}

// A value of a class the modules do not know, as the host may hand one over.
uint32_t __thiscall TextClass(CPropValue*) { return FourCC("STRG"); }
// The first three slots are null, so a reader that called anything but the class slot on such a
// value would crash.
const PropValueSlots kTextSlots = {nullptr, nullptr, nullptr, &TextClass};

TEST_F(PropertyValues, ReadingTakesOnlyTheAskedClass) {
  CPropValue* d = StandinDWordValue(42);
  CPropValue* f = StandinFloatValue(2.5f);
  // A marker pattern: if it is still there afterwards, the call wrote nothing.
  uint32_t bits = 0xAAAAAAAA;
  EXPECT_TRUE(ReadPropValue(d, kDWordValueClass, &bits));
  EXPECT_EQ(bits, 42u);
  EXPECT_TRUE(ReadPropValue(f, kFloatValueClass, &bits));
  EXPECT_EQ(bits, Bits(2.5f));

  // These imitate a value's layout, the slot table pointer first and the value behind it. They
  // live on the stack, so they must not be released.
  struct {
    const PropValueSlots* slots;
    uint32_t value;
  } text = {&kTextSlots, 7}, noSlots = {nullptr, 7};
  // Here the table exists but its class slot is null, one step further than noSlots, which has no
  // table at all.
  const PropValueSlots noClassSlot = {};
  struct {
    const PropValueSlots* slots;
    uint32_t value;
  } noClass = {&noClassSlot, 7};
  // Set again because the successful reads above have overwritten the marker.
  bits = 0xAAAAAAAA;
  EXPECT_FALSE(ReadPropValue(d, kFloatValueClass, &bits));
  EXPECT_FALSE(ReadPropValue(f, kDWordValueClass, &bits));
  EXPECT_FALSE(ReadPropValue(nullptr, kDWordValueClass, &bits));
  EXPECT_FALSE(ReadPropValue(&text, kDWordValueClass, &bits));
  EXPECT_FALSE(ReadPropValue(&noSlots, kDWordValueClass, &bits));
  EXPECT_FALSE(ReadPropValue(&noClass, kDWordValueClass, &bits));
  EXPECT_EQ(bits, 0xAAAAAAAAu) << "nothing read from a refused value";
  ReleasePropValue(d);
  ReleasePropValue(f);
}

TEST_F(PropertyValues, ReleaseFreesOnlyWithItsFlagAndRemovesItsArgument) {
  CPropValue* v = StandinFloatValue(3.0f);
  // Calls the slot directly with a flags word of 0, so the object must survive and its own address
  // come back.
  void* answer = reinterpret_cast<void*>(uintptr_t(CheckedThisCall(
      reinterpret_cast<const void*>(v->slots->Release), v, {0}, "release without the flag")));
  EXPECT_EQ(answer, v);
  EXPECT_EQ(prop_values::gAlive, alive + 1) << "kept without the free flag";
  EXPECT_EQ(ViewPropValue(v).AsFloat(), 3.0f);
  ReleasePropValue(v);
  EXPECT_EQ(prop_values::gAlive, alive);
}

// The stack check itself: a release slot without the flags word is caught.
void __thiscall ReleaseWithoutFlags(CPropValue*) {}

TEST_F(PropertyValues, ASlotThatRemovesTheWrongArgumentsFails) {
  // Release is the first slot; the other three only fill the table up to its full size.
  struct WrongSlots {
    void(__thiscall* release)(CPropValue*);
    void* rest[3];
  } wrong = {&ReleaseWithoutFlags, {}};
  struct {
    const void* slots;
    uint32_t value;
  } v = {&wrong, 0};
  // The failure is collected instead of failing this test. The caller pushes one flags word, but
  // the function takes just the object, which thiscall passes in a register, so it removes 0
  // bytes.
  std::vector<std::string> failures =
      CaptureStandinFailures([&] { ReleasePropValue(reinterpret_cast<CPropValue*>(&v)); });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("removed 0"), std::string::npos) << failures[0];
}

TEST_F(PropertyValues, ARefusedAllocationGivesNullFromNewAndCopy) {
  // Made before the gate closes, so that there is something to copy while allocations are refused.
  CPropValue* v = StandinDWordValue(1);
  prop_values::gGate = [] { return false; };
  EXPECT_EQ(StandinDWordValue(2), nullptr);
  EXPECT_EQ(StandinFloatValue(2.0f), nullptr);
  EXPECT_EQ(CopyPropValue(v), nullptr);
  // Opened again before the release. The refused calls must not have raised the count, or TearDown
  // would report it.
  prop_values::gGate = nullptr;
  ReleasePropValue(v);
}

}  // namespace
