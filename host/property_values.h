// The host's property values: the objects that carry one value of a property-sheet row
// between the editor and a module (GetPropValue hands the host a new one, SetPropValue
// reads the host's). Each holds one 32-bit value: CPropDWordValue an integer (class id
// "DWRD"), CPropFloatValue a float (class id "FLOT").
//
// ASSUMED LAYOUT, to be confirmed against the real host: a pointer to a table of slots at
// +0, the value at +4; the slots are thiscall routines, in this order: release (the host
// compiler's deleting destructor: one flags word, bit 0 frees the object), copy, compare
// and class id. The table is written by hand because a GCC vtable would put two
// destructor slots where the host's compiler puts one.
//
// Objects made here come from this module's heap and are freed by their own release slot,
// so the host can release a module's object and a module a host's object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_records.h"

struct CPropValue;

struct PropValueSlots {
  void*(__thiscall* Release)(CPropValue* self, uint32_t flags);
  CPropValue*(__thiscall* Copy)(CPropValue* self);  // null when memory ran out
  int32_t(__thiscall* Compare)(CPropValue* self, CPropValue* other);  // non-zero: equal
  uint32_t(__thiscall* ClassId)(CPropValue* self);
};
static_assert(sizeof(PropValueSlots) == 16);

// Bit 0 of the release slot's flags: free the object.
constexpr uint32_t kPropValueFree = 1;

constexpr uint32_t kDWordValueClass = FourCC("DWRD");
constexpr uint32_t kFloatValueClass = FourCC("FLOT");

// What every value starts with, whoever made it.
struct CPropValue {
  const PropValueSlots* slots;
};

class CPropDWordValue {
 public:
  // A new value of this module's heap, or null when memory ran out.
  static CPropDWordValue* New(uint32_t value);

  const PropValueSlots* slots;
  uint32_t value;
};
static_assert(offsetof(CPropDWordValue, slots) == 0);
static_assert(offsetof(CPropDWordValue, value) == 4);
static_assert(sizeof(CPropDWordValue) == 8);

class CPropFloatValue {
 public:
  static CPropFloatValue* New(float value);

  const PropValueSlots* slots;
  float value;
};
static_assert(offsetof(CPropFloatValue, slots) == 0);
static_assert(offsetof(CPropFloatValue, value) == 4);
static_assert(sizeof(CPropFloatValue) == 8);

// The 32-bit value of any value object (the host's too) whose class id, asked through its
// slot, is classId; false for null, for an object without a class-id slot and for another
// class.
bool ReadPropValue(const void* value, uint32_t classId, uint32_t* bits);

namespace prop_values {
// Test seam: when set, asked before every value is made here; false refuses it.
using AllocationGate = bool (*)();
extern AllocationGate gGate;
// Values made here and not yet released.
extern int32_t gAlive;
}  // namespace prop_values
