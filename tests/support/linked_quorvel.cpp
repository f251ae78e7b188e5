/*
 * Wraps the exports of the linked Quorvel as a StandinModule.
 */
#include "linked_quorvel.h"

#include "frame_exports.h"

std::unique_ptr<StandinModule> LinkedQuorvelModule() {
  return std::make_unique<StandinModule>("linked Quorvel", FrameExportsByName());
}
