// Records the host passes to every module, at the offsets the host uses. Everything is
// 32-bit and little-endian; the padding arrays are the host's own fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "four_cc.h"

static_assert(sizeof(void*) == 4, "the host interface is 32-bit");

#define HX_CALL __stdcall

struct HostRunHeader;
struct HostObjectHeader;

// Start of every RunData.
struct HostObjectHeader {
  uint8_t hostFields0[0x08];
  HostRunHeader* runHeader;        // +0x08
  uint8_t hostFields1[0x3C - 0x0C];
  int32_t aceNumber;               // +0x3C: the ACE being run
  uint8_t hostFields2[0x4C - 0x40];
  int32_t x;                       // +0x4C
  uint8_t hostFields3[0x54 - 0x50];
  int32_t y;                       // +0x54
  uint8_t hostFields4[0x7C - 0x58];
  uint16_t resultFlags;            // +0x7C
  uint8_t hostFields5[0xB0 - 0x7E];
  uint32_t windowListOffset;       // +0xB0: where the RunData holds a count and window handles
  uint32_t identifier;             // +0xB4
};
static_assert(offsetof(HostObjectHeader, runHeader) == 0x08);
static_assert(offsetof(HostObjectHeader, aceNumber) == 0x3C);
static_assert(offsetof(HostObjectHeader, x) == 0x4C);
static_assert(offsetof(HostObjectHeader, y) == 0x54);
static_assert(offsetof(HostObjectHeader, resultFlags) == 0x7C);
static_assert(offsetof(HostObjectHeader, windowListOffset) == 0xB0);
static_assert(offsetof(HostObjectHeader, identifier) == 0xB4);
static_assert(sizeof(HostObjectHeader) == 184);

constexpr uint16_t kResultFloat = 0x4000;
constexpr uint16_t kResultText = 0x8000;

// Parameter types of the host's parameter routines.
constexpr int32_t kParamInt = 0;
constexpr int32_t kParamExprText = 1;  // expression parameters only
constexpr int32_t kParamFloat = 2;
constexpr int32_t kParamHost = -1;     // action parameters: text as char*, object as its RunData*

typedef int32_t(HX_CALL* HostGenerateEventFn)(HostObjectHeader* rd, int32_t condition, int32_t zero);
typedef int32_t(HX_CALL* HostGetParameterFn)(HostObjectHeader* rd, int32_t type, int32_t param);
typedef int32_t(HX_CALL* HostSubclassWindowFn)(HostObjectHeader* rd, int32_t zero1, int32_t zero2);

struct HostServices;

// One entry of the host's object table.
struct HostObjectTableEntry {
  HostObjectHeader* object;  // null for an empty slot
  uint32_t hostField;
};
static_assert(sizeof(HostObjectTableEntry) == 8);

// The host's per-frame record.
struct HostRunHeader {
  uint8_t hostFields0[0x08];
  uint32_t applicationId;                             // +0x08
  void* frameWindow;                                  // +0x0C (HWND)
  uint8_t hostFields1[0x360 - 0x10];
  HostGenerateEventFn GenerateEvent;                  // +0x360
  uint8_t hostFields2[0x36C - 0x364];
  HostGetParameterFn GetExpressionParameter;          // +0x36C
  HostGetParameterFn GetNextExpressionParameter;      // +0x370
  uint8_t hostFields3[0x388 - 0x374];
  HostSubclassWindowFn SubclassWindow;                // +0x388
  uint8_t hostFields4[0x3A0 - 0x38C];
  HostGetParameterFn GetActionParameter;              // +0x3A0
  uint8_t hostFields5[0x4C0 - 0x3A4];
  void* instance;                                     // +0x4C0 (HINSTANCE)
  uint8_t hostFields6[0x4F4 - 0x4C4];
  HostServices* services;                             // +0x4F4
  uint8_t hostFields7[0x520 - 0x4F8];
  const char* windowPropertyName;                     // +0x520
  uint8_t hostFields8[0x1278 - 0x524];
  HostObjectTableEntry* objectTable;                  // +0x1278: indexed by the low 16 bits of a fixed value
};
static_assert(offsetof(HostRunHeader, applicationId) == 0x08);
static_assert(offsetof(HostRunHeader, frameWindow) == 0x0C);
static_assert(offsetof(HostRunHeader, GenerateEvent) == 0x360);
static_assert(offsetof(HostRunHeader, GetExpressionParameter) == 0x36C);
static_assert(offsetof(HostRunHeader, GetNextExpressionParameter) == 0x370);
static_assert(offsetof(HostRunHeader, SubclassWindow) == 0x388);
static_assert(offsetof(HostRunHeader, GetActionParameter) == 0x3A0);
static_assert(offsetof(HostRunHeader, instance) == 0x4C0);
static_assert(offsetof(HostRunHeader, services) == 0x4F4);
static_assert(offsetof(HostRunHeader, windowPropertyName) == 0x520);
static_assert(offsetof(HostRunHeader, objectTable) == 0x1278);
static_assert(sizeof(HostRunHeader) == 0x127C);

typedef uint32_t(HX_CALL* HostGetVersionFn)();
typedef int32_t(HX_CALL* HostCallFunctionFn)(void* editData, int32_t code, int32_t p1, int32_t p2,
                                             int32_t p3);

// Codes of HostServices::CallFunction.
constexpr int32_t kInsertProperties = 1;
constexpr int32_t kRemoveProperty = 2;
constexpr int32_t kRemoveProperties = 3;
constexpr int32_t kRefreshProperty = 4;
constexpr int32_t kNotifyEditDataChanged = 18;

// The host's services record: first argument of the editor exports, and
// HostRunHeader::services at run time.
struct HostServices {
  uint8_t hostFields0[0x0C];
  uint32_t editWindowId;              // +0x0C
  void* mainWindow;                   // +0x10: non-zero in the editor
  uint8_t hostFields1[0x28 - 0x14];
  void* imageFilterManager;           // +0x28
  uint8_t hostFields2[0x150 - 0x2C];
  HostGetVersionFn GetVersion;        // +0x150
  HostCallFunctionFn CallFunction;    // +0x154
};
static_assert(offsetof(HostServices, editWindowId) == 0x0C);
static_assert(offsetof(HostServices, mainWindow) == 0x10);
static_assert(offsetof(HostServices, imageFilterManager) == 0x28);
static_assert(offsetof(HostServices, GetVersion) == 0x150);
static_assert(offsetof(HostServices, CallFunction) == 0x154);
static_assert(sizeof(HostServices) == 0x158);

// The host's 20-byte header at the start of every EditData.
struct EditHeader {
  uint32_t editSize;      // +0: size of the whole record
  uint32_t hostField0;
  uint32_t editVersion;   // +8: version of the object's layout
  uint32_t hostField1;
  uint32_t hostField2;
};
static_assert(offsetof(EditHeader, editSize) == 0);
static_assert(offsetof(EditHeader, editVersion) == 8);
static_assert(sizeof(EditHeader) == 20);

// Third argument of CreateRunObject.
struct CreationRecord {
  uint32_t hostField0;
  uint32_t hostField1;
  int32_t x;   // +8
  int32_t y;   // +12
};
static_assert(offsetof(CreationRecord, x) == 8);
static_assert(offsetof(CreationRecord, y) == 12);
static_assert(sizeof(CreationRecord) == 16);

// Routines of the three tables the host calls ACEs through.
typedef int32_t(HX_CALL* ConditionRoutine)(HostObjectHeader* rd, int32_t param1, int32_t param2);
typedef int32_t(HX_CALL* ActionRoutine)(HostObjectHeader* rd, int32_t param1, int32_t param2);
typedef int32_t(HX_CALL* ExpressionRoutine)(HostObjectHeader* rd, int32_t param);

// The host's run-info record that GetRunObjectInfos fills.
#pragma pack(push, 1)
struct RunInfo {
  const void* conditionRoutines;   // +0x00
  const void* actionRoutines;      // +0x04
  const void* expressionRoutines;  // +0x08
  uint16_t conditionCount;         // +0x0C
  uint16_t actionCount;            // +0x0E
  uint16_t expressionCount;        // +0x10
  uint16_t editDataSize;           // +0x12
  uint32_t editFlags;              // +0x14
  uint8_t windowProcPriority;      // +0x18
  uint8_t hostField0;              // +0x19: left as the host passed it
  uint16_t zero;                   // +0x1A: written 0
  uint32_t identifier;             // +0x1C
  uint16_t version;                // +0x20
};
#pragma pack(pop)
static_assert(offsetof(RunInfo, conditionCount) == 0x0C);
static_assert(offsetof(RunInfo, actionCount) == 0x0E);
static_assert(offsetof(RunInfo, expressionCount) == 0x10);
static_assert(offsetof(RunInfo, editDataSize) == 0x12);
static_assert(offsetof(RunInfo, editFlags) == 0x14);
static_assert(offsetof(RunInfo, windowProcPriority) == 0x18);
static_assert(offsetof(RunInfo, zero) == 0x1A);
static_assert(offsetof(RunInfo, identifier) == 0x1C);
static_assert(offsetof(RunInfo, version) == 0x20);
static_assert(sizeof(RunInfo) == 0x22);

// One row of the host's property sheet; tables end with an all-zero row.
struct PropertyRow {
  uint32_t id;
  const char* name;
  const char* info;
  uint32_t type;
  uint32_t options;
  const void* createParam;
};
static_assert(offsetof(PropertyRow, name) == 4);
static_assert(offsetof(PropertyRow, info) == 8);
static_assert(offsetof(PropertyRow, type) == 12);
static_assert(offsetof(PropertyRow, options) == 16);
static_assert(offsetof(PropertyRow, createParam) == 20);
static_assert(sizeof(PropertyRow) == 24);
