/*
 * Finds the folder that carries the module's name near the application and copies its tree into
 * the build folder. PrepareFlexBuild works out the module path and the application folder,
 * PrepareBuildFolder looks up the source, and CopyDirectory checks both folders before CopyTree
 * walks them. A missing folder or a failed copy ends quietly, so the caller has no result to
 * check.
 */
#include "build_copy.h"

#include <windows.h>

#include <cstdint>

#include "host_records.h"

namespace build_copy {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += L'\\';
  return folder;
}

// The full path of a folder, with backslashes, lower case and a final separator, for
// comparing two folders.
std::wstring Canonical(const std::wstring& folder) {
  // With no buffer the call returns the size including the final null; the second call returns the
  // length without it. A second result that does not fit means the path has changed in between,
  // and gives an empty string.
  DWORD n = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (n == 0) return L"";
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(folder.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return L"";
  full.resize(n);
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  CharLowerBuffW(&full[0], DWORD(full.size()));
  return WithSeparator(full);
}

bool IsInside(const std::wstring& folder, const std::wstring& root) {
  std::wstring f = Canonical(folder), r = Canonical(root);
  return !f.empty() && !r.empty() && f.compare(0, r.size(), r) == 0;
}

// Both folders end with a separator.
void CopyTree(const std::wstring& source, const std::wstring& destination, int depth) {
  WIN32_FIND_DATAW entry;
  HANDLE list = FindFirstFileW((source + L"*").c_str(), &entry);
  if (list == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    // This also drops the entries "." and "..", which would otherwise send the walk round in
    // circles.
    if (name.empty() || name[0] == L'.') continue;
    // A link or junction may lead anywhere, also back into the tree.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The source itself is depth 0. A folder found at depth 32 is not even created in the
      // destination.
      if (depth >= kMaxDepth) continue;
      const std::wstring to = destination + name + L"\\";
      // The result is not needed: the folder may already exist, and the walk goes on either way.
      CreateDirectoryW(to.c_str(), nullptr);
      CopyTree(source + name + L"\\", to, depth + 1);
    } else {
      CopyFileW((source + name).c_str(), (destination + name).c_str(), FALSE);
    }
  } while (FindNextFileW(list, &entry));
  FindClose(list);
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, &path[0], DWORD(path.size()));
    if (n == 0) return L"";
    // A result equal to the buffer size means the path was cut off, so the buffer doubles from 260
    // and the loop gives up after a try with 33280.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return L"";
    path.resize(path.size() * 2);
  }
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

}  // namespace

std::wstring FindSiblingFolder(const std::wstring& appFolder, const std::wstring& moduleName,
                               const wchar_t* extension) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept. Only the last extension goes: Abc.v1.dll with "Flash" becomes Abc.v1.Flash.
  std::wstring name = moduleName.substr(moduleName.find_last_of(L"\\/") + 1);
  size_t point = name.find_last_of(L'.');
  if (point != std::wstring::npos) name.resize(point);
  if (name.empty()) return L"";
  name += L'.';
  name += extension;
  for (const wchar_t* place : {L"/", L"/Data/Runtime/", L"/../"}) {
    std::wstring candidate = appFolder + place + name;
    DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return candidate;
  }
  return L"";
}

void CopyDirectory(const std::wstring& source, const std::wstring& destination) {
  if (source.empty() || destination.empty()) return;
  const std::wstring from = WithSeparator(source), to = WithSeparator(destination);
  // Copying a folder into itself would walk what it has just written.
  if (IsInside(to, from)) return;
  CopyTree(from, to, 0);
}

void PrepareBuildFolder(const std::wstring& modulePath, const std::wstring& appFolder,
                        const std::wstring& buildFolder) {
  std::wstring source = FindSiblingFolder(appFolder, modulePath, L"Flash");
  if (!source.empty()) CopyDirectory(source, buildFolder);
}

}  // namespace build_copy

// The host calls this while it assembles a Flash build in buildFolder.
extern "C" void HX_CALL PrepareFlexBuild(HostServices* services, uint32_t unused,
                                         const wchar_t* buildFolder) {
  if (!buildFolder || !buildFolder[0]) return;
  try {
    HMODULE self = nullptr;
    // Looking up by this function's address gives the module that contains it, not the process's
    // executable. The reference count is unchanged, so nothing has to be freed.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&PrepareFlexBuild), &self))
      return;
    using namespace build_copy;
    std::wstring module = ModuleFileName(self), application = FolderOf(ModuleFileName(nullptr));
    if (!module.empty() && !application.empty())
      PrepareBuildFolder(module, application, buildFolder);
  } catch (...) {
    // Out of memory for a path: the build goes on without the folder.
  }
}
