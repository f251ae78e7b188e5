// Quorvel's editor exports about its ACEs, for the programs that link the frame directly
// (the module exports them through Quorvel.def).
#pragma once

#include <windows.h>

#include <cstdint>

#include "host_records.h"

extern "C" {
// Returns 0 in every case; with null services, editData is left untouched.
int32_t HX_CALL LoadObject(HostServices* services, int32_t, void* editData, int32_t);
// Each call makes a new popup filled with copies, submenus included, so destroying it leaves the
// module's own menu intact. Without a description the popup comes back empty.
HMENU HX_CALL GetActionMenu(HostServices*, int32_t, void* editData);
HMENU HX_CALL GetConditionMenu(HostServices*, int32_t, void* editData);
HMENU HX_CALL GetExpressionMenu(HostServices*, int32_t, void* editData);
// Subtracts the kind's menu base without a range check: an id of base + 3 gives ACE 3.
int32_t HX_CALL GetActionCodeFromMenu(HostServices*, int32_t id);
int32_t HX_CALL GetConditionCodeFromMenu(HostServices*, int32_t id);
int32_t HX_CALL GetExpressionCodeFromMenu(HostServices*, int32_t id);
// Points at the code word inside the record, not at the record's start; null when no record is
// found.
const uint16_t* HX_CALL GetActionInfos(HostServices*, int32_t number);
const uint16_t* HX_CALL GetConditionInfos(HostServices*, int32_t number);
const uint16_t* HX_CALL GetExpressionInfos(HostServices*, int32_t number);
void HX_CALL GetActionString(HostServices*, int32_t number, char* buffer, int32_t size);
void HX_CALL GetConditionString(HostServices*, int32_t number, char* buffer, int32_t size);
void HX_CALL GetExpressionString(HostServices*, int32_t number, char* buffer, int32_t size);
// index is cut to 16 bits as well: 65535 becomes -1, which finds no parameter.
void HX_CALL GetActionTitle(HostServices*, int32_t number, int32_t index, char* buffer,
                            int32_t size);
void HX_CALL GetConditionTitle(HostServices*, int32_t number, int32_t index, char* buffer,
                               int32_t size);
void HX_CALL GetExpressionParam(HostServices*, int32_t number, int32_t index, char* buffer,
                                int32_t size);
void HX_CALL PrepareFlexBuild(HostServices*, uint32_t, const wchar_t* buildFolder);
}
