// A module loaded the way the host loads it: from an application folder, exports by name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "host_records.h"

class StandinModule {
 public:
  // Loads path (dependencies are looked up beside it first).
  explicit StandinModule(const std::string& path);
  // An object linked into the running program: its exports given by name.
  StandinModule(const std::string& label, std::map<std::string, void*> exports);
  ~StandinModule();
  StandinModule(const StandinModule&) = delete;
  StandinModule& operator=(const StandinModule&) = delete;

  bool loaded() const { return handle_ != nullptr || linked_; }
  void* handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // The export's address, or null.
  void* Proc(const char* name) const;
  void* ProcByOrdinal(uint16_t ordinal) const;

  // Calls an export with the stack check; a missing export fails loudly.
  uint32_t Call(const char* name, std::initializer_list<uint32_t> args) const;
  uint32_t Call(const char* name, const uint32_t* args, uint32_t count) const;

  // GetRunObjectInfos into a record filled with 0xCC.
  RunInfo Info() const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  bool linked_ = false;
  std::map<std::string, void*> exports_;
};

// Folder of the running executable, with a trailing backslash.
std::string ExecutableFolder();
// Where the build puts the .hxo modules (beside the executable's folder, in "modules").
std::string ModulePath(const std::string& name);
