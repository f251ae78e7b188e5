/*
 * Makes a uniquely named directory under the temp path, copies binaries and writes files into it,
 * and deletes the whole tree when the object is destroyed. The constructors settle path_, which
 * ends in a backslash, and the other methods build full names by appending to it. A failed copy or
 * file open goes to StandinFail; if its handler returns, the method still hands back the path it
 * was aiming for.
 */
#include "app_folder.h"

#include <windows.h>

#include <atomic>

#include "checked_call.h"
#include "module.h"

// Shared by the whole process, so folders alive together get different names; the process id in
// the name keeps concurrent processes apart.
static std::atomic<unsigned> gFolderCounter{0};

AppFolder::AppFolder() {
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(sizeof temp, temp);
  // When the buffer is too small, GetTempPathA returns the size it needs, so n at or above the
  // buffer size counts as a failure too.
  std::string base = (n > 0 && n < sizeof temp) ? std::string(temp, n) : std::string(".\\");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Process 1234 tries hxapp-1234-0, and if that cannot be created, hxapp-1234-1 on the next
    // attempt.
    std::string candidate = base + "hxapp-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(gFolderCounter++) + "\\";
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  StandinFail("cannot make a scratch application folder in " + base);
}

// With gameFolder "Game", root_ becomes the hxapp folder and path_ its Game subfolder. An empty
// path_ means the delegated constructor failed and has already reported it.
AppFolder::AppFolder(const std::string& gameFolder) : AppFolder() {
  if (path_.empty()) return;
  root_ = path_;
  path_ = root_ + gameFolder + "\\";
  if (!CreateDirectoryA(path_.c_str(), nullptr)) StandinFail("cannot make " + path_);
}

// root_ encloses path_, so removing it covers both. The empty checks matter: RemoveTree of an
// empty string would search the current directory.
AppFolder::~AppFolder() {
  if (!root_.empty())
    RemoveTree(root_);
  else if (!path_.empty())
    RemoveTree(path_);
}

std::string AppFolder::parent() const {
  std::string p = path_.substr(0, path_.size() - 1);
  return p.substr(0, p.find_last_of("\\/") + 1);
}

std::string AppFolder::InstallProgram(const std::string& fileName) {
  std::string target = path_ + fileName;
  if (!CopyFileA((ExecutableFolder() + fileName).c_str(), target.c_str(), FALSE))
    StandinFail("cannot copy " + fileName + " into " + path_);
  return target;
}

std::string AppFolder::InstallAs(const std::string& moduleName, const std::string& fileName) {
  std::string core = path_ + "hxcore.dll";
  if (GetFileAttributesA(core.c_str()) == INVALID_FILE_ATTRIBUTES &&
      !CopyFileA((ExecutableFolder() + "hxcore.dll").c_str(), core.c_str(), FALSE))
    StandinFail("cannot copy hxcore.dll into " + path_);
  std::string target = path_ + fileName;
  if (!CopyFileA(ModulePath(moduleName).c_str(), target.c_str(), FALSE))
    StandinFail("cannot copy " + ModulePath(moduleName) + " into " + path_);
  return target;
}

std::string AppFolder::Install(const std::string& moduleName) {
  return InstallAs(moduleName, moduleName);
}

// Works level by level because CreateDirectoryA makes only the last part of a path: a/b makes a,
// then a\b. Levels that already exist are left alone, and empty parts from doubled separators are
// skipped.
std::string AppFolder::MakeFolder(const std::string& relative) {
  std::string full = path_;
  size_t start = 0;
  while (start < relative.size()) {
    size_t sep = relative.find_first_of("\\/", start);
    std::string part = relative.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!part.empty()) {
      full += part + "\\";
      CreateDirectoryA(full.c_str(), nullptr);
    }
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return full;
}

std::string AppFolder::WriteFile(const std::string& relative, const std::string& bytes) {
  size_t sep = relative.find_last_of("\\/");
  if (sep != std::string::npos) MakeFolder(relative.substr(0, sep));
  std::string full = path_ + relative;
  HANDLE f = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    StandinFail("cannot write " + full);
    return full;
  }
  DWORD written = 0;
  ::WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return full;
}

void RemoveTree(const std::string& folder) {
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += "\\";
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = dir + name;
      // A junction or directory link is not entered, so the contents of its target stay untouched.
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(full);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  // Works only on an empty directory, hence after the loop and after the search handle is closed.
  RemoveDirectoryA(dir.c_str());
}
