/*
 * Answers the host's questions about one object module and helps that module's routines talk back
 * to the host. The exports take their answers from kObjectInfo, including the routine tables; the
 * helpers work through the run header of the object they are given. Floats and pointers cross as
 * 32-bit integers in both directions, so pointers survive only in a 32-bit build.
 */
#include "object_template.h"

#include <windows.h>

#include <cstring>

#include "get_infos.h"

void* gModuleInstance = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gModuleInstance = instance;
  return TRUE;
}

extern "C" int32_t HX_CALL GetInfos(int32_t code) {
  return GetInfosAnswer(code, int32_t(kObjectInfo.buildNumber));
}

// Writes field by field: the byte at +0x19 and everything past +0x21 are the host's.
extern "C" int32_t HX_CALL GetRunObjectInfos(int32_t, RunInfo* info) {
  if (!info) return 0;
  info->conditionRoutines = kObjectInfo.conditions;
  info->actionRoutines = kObjectInfo.actions;
  info->expressionRoutines = kObjectInfo.expressions;
  info->conditionCount = kObjectInfo.conditionCount;
  info->actionCount = kObjectInfo.actionCount;
  info->expressionCount = kObjectInfo.expressionCount;
  info->editDataSize = kObjectInfo.editDataSize;
  info->editFlags = kObjectInfo.editFlags;
  info->windowProcPriority = 100;
  info->zero = 0;
  info->identifier = kObjectInfo.identifier;
  info->version = kObjectInfo.version;
  return 1;
}

extern "C" int32_t HX_CALL GetRunObjectDataSize(int32_t, int32_t) {
  return int32_t(kObjectInfo.runDataSize);
}

int32_t HX_CALL AlwaysTrue(HostObjectHeader*, int32_t, int32_t) { return 1; }

// Each call moves on to the host's next parameter, so read them into locals one by one: two reads
// inside one argument list may run in either order.
static int32_t ActionParam(HostObjectHeader* rd, int32_t type) {
  return rd->runHeader->GetActionParameter(rd, type, 0);
}

int32_t ActionParamInt(HostObjectHeader* rd) { return ActionParam(rd, kParamInt); }

float ActionParamFloat(HostObjectHeader* rd) {
  int32_t bits = ActionParam(rd, kParamFloat);
  float value;
  // Copies the bits unchanged: 0x3F800000 becomes 1.0f, where a numeric conversion would give
  // 1065353216.0f.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

const char* ActionParamText(HostObjectHeader* rd) {
  return reinterpret_cast<const char*>(intptr_t(ActionParam(rd, kParamHost)));
}

HostObjectHeader* ActionParamObject(HostObjectHeader* rd) {
  return reinterpret_cast<HostObjectHeader*>(intptr_t(ActionParam(rd, kParamHost)));
}

int32_t ExpressionParamInt(HostObjectHeader* rd, int32_t param) {
  return rd->runHeader->GetExpressionParameter(rd, kParamInt, param);
}

const char* ExpressionParamText(HostObjectHeader* rd, int32_t param) {
  return reinterpret_cast<const char*>(
      intptr_t(rd->runHeader->GetExpressionParameter(rd, kParamExprText, param)));
}

int32_t ReturnFloat(HostObjectHeader* rd, float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // The flag marks the returned bits as a float; the OR keeps flags that are already set.
  rd->resultFlags |= kResultFloat;
  return bits;
}

// Only the address goes back, so the text must outlive this call; a caller's local buffer would
// not.
int32_t ReturnText(HostObjectHeader* rd, const char* text) {
  rd->resultFlags |= kResultText;
  return int32_t(intptr_t(text ? text : ""));
}

// Events run inside this call and may act on the same object, so bring its state up to date first.
void RaiseCondition(HostObjectHeader* rd, int32_t condition) {
  rd->runHeader->GenerateEvent(rd, condition, 0);
}
