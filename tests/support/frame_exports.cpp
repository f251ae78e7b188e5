/*
 * Maps each run-time entry point of the linked frame to its address under its own name, so that a
 * StandinModule can find the functions by name as it would in a loaded file. The addresses are
 * untyped here.
 */
#include "frame_exports.h"

#include "frame/exports.h"

std::map<std::string, void*> FrameExportsByName() {
  return {
      {"Initialize", reinterpret_cast<void*>(&Initialize)},
      {"GetInfos", reinterpret_cast<void*>(&GetInfos)},
      {"GetRunObjectInfos", reinterpret_cast<void*>(&GetRunObjectInfos)},
      {"GetRunObjectDataSize", reinterpret_cast<void*>(&GetRunObjectDataSize)},
      {"CreateRunObject", reinterpret_cast<void*>(&CreateRunObject)},
      {"DestroyRunObject", reinterpret_cast<void*>(&DestroyRunObject)},
      {"HandleRunObject", reinterpret_cast<void*>(&HandleRunObject)},
      {"DisplayRunObject", reinterpret_cast<void*>(&DisplayRunObject)},
      {"GetObjInfos", reinterpret_cast<void*>(&GetObjInfos)},
      {"GetHelpFileName", reinterpret_cast<void*>(&GetHelpFileName)},
      {"GetDependencies", reinterpret_cast<void*>(&GetDependencies)},
  };
}
