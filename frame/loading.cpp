#include "loading.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "description.h"
#include "extension_link.h"

namespace Frame {
void* moduleHandle = nullptr;
char languageCode[3] = "EN";
bool descriptionFromFile = false;
ExtensionDescription* description = nullptr;
}  // namespace Frame

static const char kLanguageValue[] = "tbver";
static const uint32_t kFrenchLanguage = 1036;

// Bit 15 is tested before bit 14, so a version with both set, such as 0xC000, takes the first key.
static const char* SettingsKey(uint32_t version) {
  if (version & 0x8000) return "Software\\Torvane\\Pemberlow\\General";
  if (version & 0x4000) return "Software\\Torvane\\Quorlith\\General";
  return "Software\\Torvane\\Halvex\\General";
}

// "EN" is written first, so every early return and every failed registry read leaves English in
// place.
static void ChooseLanguage(HostServices* services) {
  std::memcpy(Frame::languageCode, "EN", 3);
  if (!services || !services->GetVersion) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey(services->GetVersion()), 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG status = RegQueryValueExA(key, kLanguageValue, nullptr, &type,
                                 reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // The language sits in the high word: 0x040C0000 >> 16 is 1036 and gives "FR", whatever the low
  // word holds.
  if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value &&
      (value >> 16) == kFrenchLanguage)
    std::memcpy(Frame::languageCode, "FR", 3);
}

// The full file name of a module, or false when it does not fit.
static bool ModuleFileName(HMODULE module, char (&out)[MAX_PATH]) {
  // A name that does not fit is cut and MAX_PATH returned, so n < MAX_PATH rejects cut names as
  // well as the failure value 0.
  DWORD n = GetModuleFileNameA(module, out, MAX_PATH);
  return n > 0 && n < MAX_PATH;
}

std::string SiblingName(const char* extension) {
  char module[MAX_PATH];
  if (!ModuleFileName(HMODULE(Frame::moduleHandle), module)) return std::string();
  const char* name = module;
  for (const char* c = module; *c; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  // Searching from name keeps a dot in a folder from counting: "C:\a.b\Foo" with "json" gives
  // "Foo.json".
  const char* dot = std::strrchr(name, '.');
  std::string fileName(name, dot ? size_t(dot - name) : std::strlen(name));
  fileName += '.';
  fileName += extension;
  return fileName;
}

bool GetSiblingPath(char* output, const char* extension, SiblingKind kind) {
  output[0] = 0;
  char application[MAX_PATH];
  std::string fileName = SiblingName(extension);
  if (fileName.empty() || !ModuleFileName(nullptr, application)) return false;
  char* cut = nullptr;
  for (char* c = application; *c; ++c)
    if (*c == '\\' || *c == '/') cut = c;
  if (!cut) return false;
  *cut = 0;

  static const char* const kPlaces[] = {"%s/%s", "%s/Data/Runtime/%s", "%s/../%s"};
  for (const char* place : kPlaces) {
    char candidate[kMaxSiblingPath + 2];
    int n = std::snprintf(candidate, sizeof candidate, place, application, fileName.c_str());
    // snprintf returns the length the whole text needs, so a path of 260 or more characters is
    // skipped here and the next place is tried.
    if (n < 0 || n > kMaxSiblingPath) continue;
    DWORD attributes = GetFileAttributesA(candidate);
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // An entry of the wrong kind does not end the search; a folder named like the wanted file is
    // passed over.
    if (folder != (kind == SiblingKind::Folder)) continue;
    std::memcpy(output, candidate, size_t(n) + 1);
    return true;
  }
  return false;
}

static int ReadWholeFile(const char* path, const uint8_t** data, uint32_t* count) {
  // A file an editor holds open for writing (or a tool for renaming) is read as it stands.
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return kLoadedNothing;
  int result = kLoadedNothing;
  LARGE_INTEGER size;
  if (GetFileSizeEx(f, &size) && size.QuadPart >= 0 && size.QuadPart <= kMaxDescriptionBytes) {
    uint32_t n = uint32_t(size.QuadPart);
    if (uint8_t* buffer = new (std::nothrow) uint8_t[size_t(n) + 1]) {
      DWORD read = 0;
      if (ReadFile(f, buffer, n, &read, nullptr) && read == n) {
        buffer[n] = 0;
        *data = buffer;
        *count = n;
        result = kLoadedFile;
      } else {
        delete[] buffer;
      }
    }
  }
  CloseHandle(f);
  return result;
}

int LoadJSON(const uint8_t** data, uint32_t* count, const char* extension, int resourceNumber) {
  *data = nullptr;
  *count = 0;
  char path[kMaxSiblingPath + 1];
  if (GetSiblingPath(path, extension)) return ReadWholeFile(path, data, count);
  if (resourceNumber == 0) return kLoadedNothing;
  HMODULE module = HMODULE(Frame::moduleHandle);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceNumber), "ZEFT");
  if (!found) return kLoadedNothing;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return kLoadedNothing;
  *data = static_cast<const uint8_t*>(bytes);
  *count = SizeofResource(module, found);
  return kLoadedResource;
}

const char* LocalizedString(const JsonNode& node) {
  if (node.type == kJsonString) return node.String();
  // Find and String never fail, so a node without the current language's member gives "".
  return node.Find(Frame::languageCode).String();
}

void Frame::Init(HostServices* services) {
  ChooseLanguage(services);
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  int from = LoadJSON(&data, &count, "json", 102);
  if (from == kLoadedNothing) {
    MessageBoxA(nullptr, "JSON file not found on disk or in HXO resources", "ZEFT SDK - Error",
                MB_OK);
    std::exit(1);
  }
  descriptionFromFile = from == kLoadedFile;
  // The reader writes into its text, and the resource is read-only: always a copy, kept
  // for the life of the process because the tree points into it.
  char* text = new (std::nothrow) char[size_t(count) + 1];
  if (text) {
    std::memcpy(text, data, count);
    text[count] = 0;
  }
  // Only the file buffer came from new[]; resource memory belongs to the module and must not be
  // deleted.
  if (from == kLoadedFile) delete[] data;
  if (!text) return;
  if (auto* made = new (std::nothrow) ExtensionDescription(services, text, ExtensionHandlers()))
    description = made;
}
