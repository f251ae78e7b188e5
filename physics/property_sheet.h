// Quorvel's editor side of its object: the world settings' property sheet over the stored
// record (physics/edit_data.h), the record's defaults, the icon and the frame-editor
// picture, and the editor exports that do nothing. The module exports them through
// Quorvel.def; programs that link the physics call them directly.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host_records.h"
#include "host_surface.h"
#include "property_values.h"

// The 18 rows of the sheet and the all-zero end row.
extern const PropertyRow QuorvelPropertyTable[19];
// The broadphase combo box's create parameter: 0, the two item texts, 0.
extern const char* const BroadphaseChoices[4];

extern "C" {
int32_t HX_CALL CreateObject(HostServices* services, int32_t, void* editData);
int32_t HX_CALL EditObject(HostServices*, int32_t, void*, int32_t);
void HX_CALL RemoveObject(HostServices*, int32_t, void* editData, int32_t count);

int32_t HX_CALL GetProperties(HostServices* services, void* editData, int32_t);
void HX_CALL ReleaseProperties(HostServices* services, void* editData, int32_t);
CPropValue* HX_CALL GetPropValue(HostServices*, void* editData, uint32_t id);
void HX_CALL SetPropValue(HostServices* services, void* editData, uint32_t id, CPropValue* value);
int32_t HX_CALL GetPropCheck(HostServices*, void* editData, uint32_t id);
void HX_CALL SetPropCheck(HostServices* services, void* editData, uint32_t id, int32_t value);
int32_t HX_CALL IsPropEnabled(HostServices*, void* editData, uint32_t id);
int32_t HX_CALL EditProp(HostServices*, void*, uint32_t);
void* HX_CALL GetPropCreateParam(HostServices*, void*, uint32_t);
void HX_CALL ReleasePropCreateParam(HostServices*, void*, uint32_t, void*);
void HX_CALL PutObject(HostServices*, int32_t, void*, int32_t);
void HX_CALL UpdateFileNames(HostServices*, int32_t, void*, int32_t);

int32_t HX_CALL MakeIconEx(HostServices*, HostSurface* icon, int32_t, int32_t, int32_t);
void HX_CALL GetObjectRect(HostServices*, RECT* rect, int32_t, int32_t);
void HX_CALL EditorDisplay(HostServices* services, int32_t, int32_t, void*, const RECT* rect);
int32_t HX_CALL IsTransparent(HostServices*, int32_t, int32_t, int32_t, int32_t);

void HX_CALL CreateFromFile(HostServices*, int32_t, void*);
void HX_CALL DuplicateObject(HostServices*, int32_t, void*);
void HX_CALL EditParameter(HostServices*, int32_t, int32_t);
void HX_CALL EndFrame(HostServices*, int32_t, int32_t);
void HX_CALL GetDebugItem(int32_t, int32_t, int32_t);
void HX_CALL InitParameter(HostServices*, int32_t, int32_t);
void HX_CALL PrepareToWriteObject(HostServices*, int32_t, void*);
void HX_CALL SetTextAlignment(HostServices*, void*, int32_t);
void HX_CALL SetTextClr(HostServices*, void*, int32_t);
void HX_CALL StartFrame(HostServices*, int32_t, int32_t);
void HX_CALL UnloadObject(HostServices*, int32_t, void*);
void HX_CALL GetParameterString(HostServices*, int32_t, int32_t, int32_t, int32_t);
int32_t HX_CALL GetTextFont(HostServices*, void*, int32_t, int32_t, int32_t);
int32_t HX_CALL SetTextFont(HostServices*, void*, int32_t, int32_t);
int32_t HX_CALL GetTextAlignment(HostServices*, void*);
int32_t HX_CALL GetTextCaps(HostServices*, void*);
int32_t HX_CALL GetTextClr(HostServices*, void*);
int32_t HX_CALL UpdateEditStructure(HostServices*, void*);
int32_t HX_CALL UsesFile(HostServices*, int32_t);
}
