// A scratch application folder: the game's folder as the host sees it, holding the
// modules under test and hxcore.dll beside them. Removed with everything in it.
#pragma once

#include <string>

class AppFolder {
 public:
  AppFolder();
  // A game folder named gameFolder inside a scratch folder of its own, so that the
  // game's parent folder is scratch too (parent()); both are removed.
  explicit AppFolder(const std::string& gameFolder);
  ~AppFolder();
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;

  // With a trailing backslash.
  const std::string& path() const { return path_; }
  // Copies a built module (and hxcore.dll, once) into the folder; returns its path there.
  std::string Install(const std::string& moduleName);
  // Copies a built module under another file name.
  std::string InstallAs(const std::string& moduleName, const std::string& fileName);
  // Writes a file relative to the folder (sub-folders are made).
  std::string WriteFile(const std::string& relative, const std::string& bytes);
  std::string MakeFolder(const std::string& relative);
  // The folder that holds path(), with a trailing backslash.
  std::string parent() const;
  // Copies a built program of the test build (beside the running one) into the folder.
  std::string InstallProgram(const std::string& fileName);

 private:
  std::string path_;
  std::string root_;  // the scratch folder around a nested game folder
};

// Removes a folder and everything below it.
void RemoveTree(const std::string& folder);
