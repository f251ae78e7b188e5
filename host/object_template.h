// The module template shared by the five OpenGL objects: identity exports, routine tables,
// parameter reading, results and triggered conditions.
#pragma once

#include <cstdint>

#include "host_records.h"

// What differs between the objects; each module defines kObjectInfo.
struct ObjectInfo {
  uint32_t identifier;
  uint16_t conditionCount;
  uint16_t actionCount;
  uint16_t expressionCount;
  uint16_t editDataSize;
  uint32_t editFlags;
  uint16_t version;
  uint32_t runDataSize;
  uint32_t buildNumber;
  const ConditionRoutine* conditions;   // each table ends with a zero entry
  const ActionRoutine* actions;
  const ExpressionRoutine* expressions;
};

extern const ObjectInfo kObjectInfo;

// Set at process attach; only resource loads read it.
extern void* gModuleInstance;

// The routine of every triggered condition.
int32_t HX_CALL AlwaysTrue(HostObjectHeader* rd, int32_t param1, int32_t param2);

// Parameters read from the host, one call each, in order from the first.
int32_t ActionParamInt(HostObjectHeader* rd);
float ActionParamFloat(HostObjectHeader* rd);
const char* ActionParamText(HostObjectHeader* rd);
HostObjectHeader* ActionParamObject(HostObjectHeader* rd);
int32_t ExpressionParamInt(HostObjectHeader* rd, int32_t param);
const char* ExpressionParamText(HostObjectHeader* rd, int32_t param);

// Expression results.
int32_t ReturnFloat(HostObjectHeader* rd, float value);
int32_t ReturnText(HostObjectHeader* rd, const char* text);  // null gives ""

// Raises one of the object's triggered conditions; the game's events run before it returns.
void RaiseCondition(HostObjectHeader* rd, int32_t condition);

template <typename T>
inline T* RunDataOf(HostObjectHeader* rd) {
  return reinterpret_cast<T*>(rd);
}
