/*
 * Wraps one module, either a DLL loaded from a path or a table of addresses given by the program,
 * and calls its exports by name. Proc hides the difference between the two, so Call and Info work
 * on both. Call resolves the name first, then hands the address to CheckedCall; ModulePath builds
 * a path relative to the running executable.
 */
#include "module.h"

#include <windows.h>

#include <cstring>

#include "checked_call.h"

StandinModule::StandinModule(const std::string& path) : path_(path) {
  handle_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle_) {
    StandinFail("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
  }
}

StandinModule::StandinModule(const std::string& label, std::map<std::string, void*> exports)
    : path_(label), linked_(true), exports_(std::move(exports)) {}

StandinModule::~StandinModule() {
  if (handle_) FreeLibrary(HMODULE(handle_));
}

void* StandinModule::Proc(const char* name) const {
  if (linked_) {
    auto it = exports_.find(name);
    return it == exports_.end() ? nullptr : it->second;
  }
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(HMODULE(handle_), name));
}

// Works for loaded DLLs only: a linked module has no handle, so it gets null for every ordinal.
void* StandinModule::ProcByOrdinal(uint16_t ordinal) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(HMODULE(handle_), MAKEINTRESOURCEA(ordinal)));
}

uint32_t StandinModule::Call(const char* name, const uint32_t* args, uint32_t count) const {
  void* fn = Proc(name);
  if (!fn) {
    StandinFail(path_ + " does not export " + name);
    return 0;
  }
  return CheckedCall(fn, args, count, name);
}

uint32_t StandinModule::Call(const char* name, std::initializer_list<uint32_t> args) const {
  return Call(name, args.begin(), uint32_t(args.size()));
}

RunInfo StandinModule::Info() const {
  RunInfo info;
  std::memset(&info, 0xCC, sizeof info);
  // Fields the export leaves alone keep the 0xCC pattern, so an unset 16-bit count reads 52428,
  // not a believable zero.
  Call("GetRunObjectInfos", {0, Word(&info)});
  return info;
}

std::string ExecutableFolder() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A return equal to the buffer size means the path was cut off, so it counts as a failure.
  if (n == 0 || n >= sizeof path) return ".\\";
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? ".\\" : s.substr(0, slash + 1);
}

std::string ModulePath(const std::string& name) {
  return ExecutableFolder() + "..\\modules\\" + name;
}
