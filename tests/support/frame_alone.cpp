// The frame without an Extension, for programs that link the frame to test what it does
// with a description alone: no instance is ever made and no handler bound. The module's
// own answers are Quorvel's.
#include "frame/extension_link.h"
#include "physics/quorvel_identity.h"

Extension* NewExtension(HostObjectHeader*, void*, CreationRecord*) { return nullptr; }
void DeleteExtension(Extension*) {}
int32_t HandleExtension(Extension*) { return 1; }
HandlerList ExtensionHandlers() { return HandlerList{}; }
const ExtensionModuleInfo& ExtensionInfo() { return kQuorvelModuleInfo; }
