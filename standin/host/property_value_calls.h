// The stand-in editor's side of property values (host/property_values.h): it makes its own
// with the host's classes, and reads, copies, compares and releases any value, its own or
// a module's, through the value's slots with the stack check.
#pragma once

#include <cstdint>

#include "property_values.h"

// The stand-in's own values (its heap); null when memory ran out.
CPropValue* StandinDWordValue(int32_t value);
CPropValue* StandinFloatValue(float value);

struct PropValueView {
  uint32_t classId = 0;
  uint32_t bits = 0;  // the value at +4
  int32_t AsInt() const { return int32_t(bits); }
  float AsFloat() const;
};
// Class id through the slot and the value beside it; null gives a zero view.
PropValueView ViewPropValue(CPropValue* value);
CPropValue* CopyPropValue(CPropValue* value);
bool PropValuesEqual(CPropValue* value, CPropValue* other);
// Through the release slot with the free flag; null does nothing.
void ReleasePropValue(CPropValue* value);
