/*
 * Makes the property values a module hands to the host and reads those it is handed. One template
 * builds both classes: New leads to Make, and later calls arrive through the slot table stored in
 * the object. Compare relies on ReadPropValue, which asks for the class id before it touches the
 * value, so it also accepts objects made elsewhere.
 */
#include "property_values.h"

#include <cstring>
#include <new>

prop_values::AllocationGate prop_values::gGate = nullptr;
int32_t prop_values::gAlive = 0;

namespace {

// Both classes: the same slots over a value of type V.
template <class C, class V, uint32_t kClass>
struct ValueClass {
  static C* Make(V value) {
    // A refusal returns null just as exhausted memory does, before gAlive is raised.
    if (prop_values::gGate && !prop_values::gGate()) return nullptr;
    C* c = new (std::nothrow) C;
    if (!c) return nullptr;
    c->slots = &kSlots;
    c->value = value;
    ++prop_values::gAlive;
    return c;
  }

  static void* __thiscall Release(CPropValue* self, uint32_t flags) {
    // Flags 1 or 3 free the object, 0 or 2 leave it alive and counted. After a free the returned
    // address must not be dereferenced.
    if (self && (flags & kPropValueFree)) {
      delete reinterpret_cast<C*>(self);
      --prop_values::gAlive;
    }
    return self;
  }
  static CPropValue* __thiscall Copy(CPropValue* self) {
    return self ? reinterpret_cast<CPropValue*>(Make(reinterpret_cast<C*>(self)->value)) : nullptr;
  }
  // Equal when the other is of the same class and holds an equal value (floats compare
  // as numbers: 0 equals -0, NaN equals nothing).
  static int32_t __thiscall Compare(CPropValue* self, CPropValue* other) {
    uint32_t bits = 0;
    if (!self || !ReadPropValue(other, kClass, &bits)) return 0;
    V theirs;
    std::memcpy(&theirs, &bits, sizeof theirs);
    return reinterpret_cast<C*>(self)->value == theirs ? 1 : 0;
  }
  static uint32_t __thiscall ClassId(CPropValue*) { return kClass; }

  static const PropValueSlots kSlots;
};

template <class C, class V, uint32_t kClass>
const PropValueSlots ValueClass<C, V, kClass>::kSlots = {&Release, &Copy, &Compare, &ClassId};

using DWordClass = ValueClass<CPropDWordValue, uint32_t, kDWordValueClass>;
using FloatClass = ValueClass<CPropFloatValue, float, kFloatValueClass>;

}  // namespace

CPropDWordValue* CPropDWordValue::New(uint32_t value) { return DWordClass::Make(value); }
CPropFloatValue* CPropFloatValue::New(float value) { return FloatClass::Make(value); }

bool ReadPropValue(const void* value, uint32_t classId, uint32_t* bits) {
  if (!value) return false;
  auto* v = static_cast<CPropValue*>(const_cast<void*>(value));
  // The pointers are tested before the slot is called. Asking a float value for kDWordValueClass
  // returns false and leaves bits untouched.
  if (!v->slots || !v->slots->ClassId || v->slots->ClassId(v) != classId) return false;
  if (bits) std::memcpy(bits, static_cast<const uint8_t*>(value) + 4, 4);
  return true;
}
