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
