// The "Flash" companion folder: a folder named like the module with the extension
// "Flash", copied into the folder in which the host assembles a Flash build.
#pragma once

#include <string>

namespace build_copy {

// The first folder named like the module (moduleName with its extension replaced by
// extension) in the application folder, its Data/Runtime folder and its parent folder,
// the places and order of the description's own lookup; empty when there is none.
// appFolder has no final separator.
std::wstring FindSiblingFolder(const std::wstring& appFolder, const std::wstring& moduleName,
                               const wchar_t* extension);

// Copies the content of source into destination, recursively, overwriting files that
// exist. Entries whose names begin with a point and reparse points are passed over, the
// tree is followed to a bounded depth, and nothing is copied when destination lies inside
// source. A missing final separator is added to either folder. Failures are passed over.
void CopyDirectory(const std::wstring& source, const std::wstring& destination);

// Levels of folders below the source that are still copied.
constexpr int kMaxDepth = 32;

// The module's companion folder, found as FindSiblingFolder finds it, copied into
// buildFolder; nothing happens when there is no such folder.
void PrepareBuildFolder(const std::wstring& modulePath, const std::wstring& appFolder,
                        const std::wstring& buildFolder);

}  // namespace build_copy
