// What the frame needs of the Extension, the physics object's per-instance class. The
// module defines these beside the Extension; a test program may define its own.
#pragma once

#include <cstdint>

#include "handlers.h"
#include "host_records.h"

class Extension;

// A new Extension for an instance, or null when it cannot be made. Never throws.
Extension* NewExtension(HostObjectHeader* runData, void* editData, CreationRecord* creation);
void DeleteExtension(Extension* extension);
// Extension::Handle: 0 asks to be called again next frame.
int32_t HandleExtension(Extension* extension);
// The one static list of the Extension's handlers, bound when a description is built.
HandlerList ExtensionHandlers();

// What the module says of itself beside its description: the answers of GetInfos and
// GetRunObjectInfos that are not the description's, and where the editor's scratch bytes
// lie in its EditData.
struct ExtensionModuleInfo {
  int32_t buildNumber;       // GetInfos(7)
  uint16_t editDataSize;     // the EditData record's size
  uint32_t editFlags;
  uint16_t version;
  uint32_t editMenusOffset;  // the scratch bytes LoadObject and CreateObject clear
  uint32_t editMenusSize;
};
// The module's one record, the same at every call.
const ExtensionModuleInfo& ExtensionInfo();
