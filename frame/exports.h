// Quorvel's host exports about the module and its run-time instances, for the programs
// that link the frame directly (the module exports them through Quorvel.def).
#pragma once

#include <cstdint>

#include "host_records.h"

extern "C" {
int32_t HX_CALL Initialize(HostServices* services, int32_t);
int32_t HX_CALL GetInfos(int32_t code);
// Returns 1 even for a null info, which is then simply not filled.
int32_t HX_CALL GetRunObjectInfos(int32_t, RunInfo* info);
int32_t HX_CALL GetRunObjectDataSize(int32_t, int32_t);
// rd must point to at least GetRunObjectDataSize() bytes, since the Extension pointer is stored
// behind the host's part.
int32_t HX_CALL CreateRunObject(HostObjectHeader* rd, void* editData, CreationRecord* creation);
// Call it while rd's memory is still valid: the Extension is reached only through it.
int32_t HX_CALL DestroyRunObject(HostObjectHeader* rd, int32_t);
int32_t HX_CALL HandleRunObject(HostObjectHeader* rd);
int32_t HX_CALL DisplayRunObject(HostObjectHeader*);
int32_t HX_CALL PauseRunObject(HostObjectHeader*);
int32_t HX_CALL ContinueRunObject(HostObjectHeader*);
int32_t HX_CALL SaveRunObject(HostObjectHeader*, int32_t);
int32_t HX_CALL LoadRunObject(HostObjectHeader*, int32_t);
// Any buffer may be null and is then skipped; each of the others needs room for 256 bytes.
int32_t HX_CALL GetObjInfos(HostServices*, int32_t, char* name, char* author, char* copyright,
                            char* comment, char* url);
// The text belongs to the description, so the caller must not free it.
const char* HX_CALL GetHelpFileName();
// Ends with a null entry; the table stays the module's and must not be freed.
const char** HX_CALL GetDependencies();
const uint16_t* HX_CALL GetDebugTree(int32_t);
int32_t HX_CALL GetFilters(int32_t, int32_t, int32_t, int32_t);
int32_t HX_CALL Free(int32_t);
void HX_CALL StartApp(int32_t, int32_t);
void HX_CALL EndApp(int32_t, int32_t);
void HX_CALL EditDebugItem(int32_t, int32_t);
}
