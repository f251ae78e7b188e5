/*
 * Makes integer and float property values and works on existing ones through their slot table.
 * Each slot call passes the value itself as the this pointer to CheckedThisCall, so the code
 * behind the slot does the work.
 */
#include "property_value_calls.h"

#include <cstring>

#include "checked_call.h"

CPropValue* StandinDWordValue(int32_t value) {
  return reinterpret_cast<CPropValue*>(CPropDWordValue::New(uint32_t(value)));
}
CPropValue* StandinFloatValue(float value) {
  return reinterpret_cast<CPropValue*>(CPropFloatValue::New(value));
}

float PropValueView::AsFloat() const {
  float f;
  // Copies the bits without converting them: 0x3F800000 gives 1.0.
  std::memcpy(&f, &bits, 4);
  return f;
}

PropValueView ViewPropValue(CPropValue* value) {
  PropValueView view;
  if (!value) return view;
  view.classId = CheckedThisCall(reinterpret_cast<const void*>(value->slots->ClassId), value, {},
                                 "property value class id");
  // Copied raw whatever the class, so the caller must choose AsInt or AsFloat by classId.
  std::memcpy(&view.bits, reinterpret_cast<const uint8_t*>(value) + 4, 4);
  return view;
}

// value must not be null here, unlike in ViewPropValue and ReleasePropValue.
CPropValue* CopyPropValue(CPropValue* value) {
  return reinterpret_cast<CPropValue*>(uintptr_t(CheckedThisCall(
      reinterpret_cast<const void*>(value->slots->Copy), value, {}, "property value copy")));
}

bool PropValuesEqual(CPropValue* value, CPropValue* other) {
  return CheckedThisCall(reinterpret_cast<const void*>(value->slots->Compare), value,
                         {Word(other)}, "property value compare") != 0;
}

void ReleasePropValue(CPropValue* value) {
  if (!value) return;
  CheckedThisCall(reinterpret_cast<const void*>(value->slots->Release), value, {kPropValueFree},
                  "property value release");
}
