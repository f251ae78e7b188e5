// A file another program holds open with every sharing: an editor writing it, a tool about
// to rename or delete it. Whoever reads the file must still get it as it stands.
#pragma once

#include <windows.h>

#include <string>

struct FileHolder {
  const char* what;
  DWORD access;
};
inline constexpr FileHolder kFileHolders[] = {
    {"open for writing", GENERIC_WRITE},
    {"open for deleting", DELETE},
    {"open for reading and writing", GENERIC_READ | GENERIC_WRITE}};

// A handle on an existing file with the holder's access, sharing read, write and delete.
inline HANDLE HoldFile(const std::wstring& path, const FileHolder& holder) {
  return CreateFileW(path.c_str(), holder.access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}
inline HANDLE HoldFile(const std::string& path, const FileHolder& holder) {
  return CreateFileA(path.c_str(), holder.access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}
