// Quorvel's host exports about the module as a whole and about run-time instances.
// No C++ exception leaves any of them.
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "description.h"
#include "dispatch.h"
#include "exports.h"
#include "extension_link.h"
#include "get_infos.h"
#include "loading.h"

namespace Frame {
// Null until GetDependencies has built its table; after that it is the answer to every later call.
const char** dependencyList = nullptr;
}

static const uint16_t kDebugItems[] = {0xFFFF};
// Stands in for all three routine tables while there is no description, so the host gets a valid
// pointer along with counts of 0.
static const void* const kNoRoutines[] = {nullptr};
// Longest text GetObjInfos writes into a host buffer, before its NUL.
static const size_t kMaxInfoText = 255;

// Gives the empty node without a description, so callers can chain Find and String with no null
// check.
static const JsonNode& About() {
  return Frame::description ? Frame::description->document.Find("About") : JsonEmptyNode;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // Only the handle is stored, because DllMain runs under the loader lock; Frame::Init waits for
  // Initialize.
  if (reason == DLL_PROCESS_ATTACH) Frame::moduleHandle = module;
  return TRUE;
}

extern "C" {

int32_t HX_CALL Initialize(HostServices* services, int32_t) {
  // A failed Init is not reported to the host; the exports that use the description handle its
  // absence themselves.
  try {
    Frame::Init(services);
  } catch (...) {
  }
  return 0;
}

int32_t HX_CALL GetInfos(int32_t code) { return GetInfosAnswer(code, ExtensionInfo().buildNumber); }

int32_t HX_CALL GetRunObjectInfos(int32_t, RunInfo* info) {
  if (!info) return 1;
  const ExtensionDescription* d = Frame::description;
  // The tables are lent, not copied: they belong to the description and must outlive the host's
  // use of them. Each count must describe the table of the same kind.
  info->conditionRoutines = d ? d->conditionRoutines.data() : kNoRoutines;
  info->actionRoutines = d ? d->actionRoutines.data() : kNoRoutines;
  info->expressionRoutines = d ? d->expressionRoutines.data() : kNoRoutines;
  info->conditionCount = d ? uint16_t(d->Count(AceKind::Condition)) : 0;
  info->actionCount = d ? uint16_t(d->Count(AceKind::Action)) : 0;
  info->expressionCount = d ? uint16_t(d->Count(AceKind::Expression)) : 0;
  const ExtensionModuleInfo& module = ExtensionInfo();
  info->editDataSize = module.editDataSize;
  info->editFlags = module.editFlags;
  info->windowProcPriority = 100;
  info->zero = 0;
  info->identifier = FourCCTextOrder(About().Find("Identifier").String());
  info->version = module.version;
  return 1;
}

// The host's block must also cover the trailing pointer: 360 + 4 = 364 bytes.
int32_t HX_CALL GetRunObjectDataSize(int32_t, int32_t) { return sizeof(QuorvelRunData); }

int32_t HX_CALL CreateRunObject(HostObjectHeader* rd, void* editData, CreationRecord* creation) {
  if (!rd) return 0;
  auto* run = reinterpret_cast<QuorvelRunData*>(rd);
  try {
    run->extension = NewExtension(rd, editData, creation);
  } catch (...) {
    // The field is set on failure too, so ExtensionOf never reads an uninitialised pointer;
    // HandleRunObject then answers 1 for this instance. The host is told 0 either way.
    run->extension = nullptr;
  }
  return 0;
}

int32_t HX_CALL DestroyRunObject(HostObjectHeader* rd, int32_t) {
  if (!rd) return 0;
  auto* run = reinterpret_cast<QuorvelRunData*>(rd);
  Extension* e = run->extension;
  // Cleared before the delete, so a call that comes in during destruction finds no Extension, and
  // a second destroy does nothing.
  run->extension = nullptr;
  if (e) {
    try {
      DeleteExtension(e);
    } catch (...) {
    }
  }
  return 0;
}

int32_t HX_CALL HandleRunObject(HostObjectHeader* rd) {
  Extension* e = ExtensionOf(rd);
  if (!e) return 1;  // nothing to run, every frame
  try {
    return HandleExtension(e);
  } catch (...) {
    // One failed frame: the host keeps calling, so the world goes on next frame.
    return 0;
  }
}

int32_t HX_CALL DisplayRunObject(HostObjectHeader*) { return 0; }
int32_t HX_CALL PauseRunObject(HostObjectHeader*) { return 0; }
int32_t HX_CALL ContinueRunObject(HostObjectHeader*) { return 0; }
// Nothing of an instance is saved or restored.
int32_t HX_CALL SaveRunObject(HostObjectHeader*, int32_t) { return 1; }
int32_t HX_CALL LoadRunObject(HostObjectHeader*, int32_t) { return 1; }

int32_t HX_CALL GetObjInfos(HostServices*, int32_t, char* name, char* author, char* copyright,
                            char* comment, char* url) {
  const JsonNode& about = About();
  struct Field {
    char* buffer;
    const char* member;
  } fields[] = {{author, "Author"}, {copyright, "Copyright"}, {comment, "Comment"},
                {url, "URL"},       {name, "Name"}};
  // Null buffers are skipped. The others need room for 256 bytes, as no size is passed: a
  // 300-character comment is cut to 255 and a NUL.
  for (const Field& f : fields) {
    if (!f.buffer) continue;
    const char* text = LocalizedString(about.Find(f.member));
    size_t n = strnlen(text, kMaxInfoText);
    std::memcpy(f.buffer, text, n);
    f.buffer[n] = 0;
  }
  return 0;
}

// The host receives the document's own text, not a copy, so it must not free it.
const char* HX_CALL GetHelpFileName() { return About().Find("Help").String(); }

const char** HX_CALL GetDependencies() {
  static const char* noDependencies[] = {nullptr};
  if (Frame::dependencyList) return Frame::dependencyList;
  // This answer is not cached, so a call made after a description has loaded still builds the real
  // table.
  if (!Frame::description) return noDependencies;
  try {
    const JsonNode& d = About().Find("Dependencies");
    // Two extra slots hold the file name and the closing null. With 3 dependencies and a
    // description file, the name is at 0, the dependencies at 1 to 3 and the null at 4; without a
    // file the last slot stays unused.
    const char** table = new (std::nothrow) const char*[size_t(d.count) + 2];
    if (!table) return noDependencies;
    int32_t k = 0;
    if (Frame::descriptionFromFile) {
      // Lives as long as the table: for the life of the module.
      static std::string fileName;
      // The table keeps this string's c_str, so the string must not change afterwards; the early
      // return on dependencyList sees to that.
      fileName = SiblingName("json");
      table[k++] = fileName.c_str();
    }
    for (int32_t i = 0; i < d.count; ++i) table[k + i] = d.At(i).String();
    table[k + d.count] = nullptr;
    // Published only when filled and terminated, so a failure on the way leaves the cache null and
    // the next call tries again.
    Frame::dependencyList = table;
    return table;
  } catch (...) {
    return noDependencies;
  }
}

// The array is static, so the pointer stays valid after the call.
const uint16_t* HX_CALL GetDebugTree(int32_t) { return kDebugItems; }
int32_t HX_CALL GetFilters(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t HX_CALL Free(int32_t) { return 0; }
void HX_CALL StartApp(int32_t, int32_t) {}
void HX_CALL EndApp(int32_t, int32_t) {}
void HX_CALL EditDebugItem(int32_t, int32_t) {}

}  // extern "C"
