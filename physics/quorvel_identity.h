// Quorvel's own answers about the module, which the frame gives the host beside what the
// description holds.
#pragma once

#include <cstdint>

#include "edit_data.h"
#include "frame/extension_link.h"

constexpr int32_t kQuorvelBuildNumber = 250;
constexpr uint16_t kQuorvelEditDataSize = sizeof(QuorvelEditData);
constexpr uint32_t kQuorvelEditFlags = 0x100;
constexpr uint16_t kQuorvelVersion = 1;

// What the frame hands the host (frame/extension_link.h).
constexpr ExtensionModuleInfo kQuorvelModuleInfo = {kQuorvelBuildNumber, kQuorvelEditDataSize,
                                                    kQuorvelEditFlags,   kQuorvelVersion,
                                                    kEditMenusOffset,    kEditMenusSize};
