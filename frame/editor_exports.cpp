// Quorvel's editor exports about its actions, conditions and expressions: the menus, the
// ACE number of a chosen item, the AceInfo records, and the display and parameter texts.
// ACE numbers and parameter indexes arrive as signed 16-bit values in 32-bit words.
#include "editor_exports.h"

#include <windows.h>

#include <cstring>

#include "description.h"
#include "editor_menus.h"
#include "loading.h"

namespace {

const JsonNode& Ace(AceKind kind, int32_t number) {
  const ExtensionDescription* d = Frame::description;
  return d ? d->AceNode(kind, int16_t(number)) : JsonEmptyNode;
}

const char* ParameterTitle(AceKind kind, int32_t number, int32_t index) {
  const JsonNode& p = Ace(kind, number).Find("Parameters").At(int16_t(index));
  return LocalizedString(p.type == kJsonObject ? p.Find("Title") : p.At(1));
}

// At most size - 1 characters and a NUL; nothing at all for no buffer or no room.
void CopyText(const char* text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  size_t n = strnlen(text, size_t(size) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

HMENU MenuCopy(AceKind kind) {
  HMENU copy = CreatePopupMenu();
  HMENU menu = Frame::Menu(kind);
  if (copy && menu) CopyMenu(copy, menu);
  return copy;
}

// The address of the record's code word, the part of an AceInfo the host reads.
const uint16_t* Infos(AceKind kind, int32_t number) {
  const ExtensionDescription* d = Frame::description;
  const uint16_t* r = d ? d->FindAceInfo(kind, int16_t(number)) : nullptr;
  return r ? r + kAceInfoCode : nullptr;
}

}  // namespace

extern "C" {

int32_t HX_CALL LoadObject(HostServices* services, int32_t, void* editData, int32_t) {
  Frame::InitEditData(services, editData);
  return 0;
}

HMENU HX_CALL GetActionMenu(HostServices*, int32_t, void*) { return MenuCopy(AceKind::Action); }
HMENU HX_CALL GetConditionMenu(HostServices*, int32_t, void*) {
  return MenuCopy(AceKind::Condition);
}
HMENU HX_CALL GetExpressionMenu(HostServices*, int32_t, void*) {
  return MenuCopy(AceKind::Expression);
}

int32_t HX_CALL GetActionCodeFromMenu(HostServices*, int32_t id) { return id - kActionMenuBase; }
int32_t HX_CALL GetConditionCodeFromMenu(HostServices*, int32_t id) {
  return id - kConditionMenuBase;
}
int32_t HX_CALL GetExpressionCodeFromMenu(HostServices*, int32_t id) {
  return id - kExpressionMenuBase;
}

const uint16_t* HX_CALL GetActionInfos(HostServices*, int32_t number) {
  return Infos(AceKind::Action, number);
}
const uint16_t* HX_CALL GetConditionInfos(HostServices*, int32_t number) {
  return Infos(AceKind::Condition, number);
}
const uint16_t* HX_CALL GetExpressionInfos(HostServices*, int32_t number) {
  return Infos(AceKind::Expression, number);
}

void HX_CALL GetActionString(HostServices*, int32_t number, char* buffer, int32_t size) {
  CopyText(LocalizedString(Ace(AceKind::Action, number).Find("Title")), buffer, size);
}
void HX_CALL GetConditionString(HostServices*, int32_t number, char* buffer, int32_t size) {
  CopyText(LocalizedString(Ace(AceKind::Condition, number).Find("Title")), buffer, size);
}
// Also exported as GetExpressionTitle.
void HX_CALL GetExpressionString(HostServices*, int32_t number, char* buffer, int32_t size) {
  CopyText(LocalizedString(Ace(AceKind::Expression, number).Find("Title")), buffer, size);
}

void HX_CALL GetActionTitle(HostServices*, int32_t number, int32_t index, char* buffer,
                            int32_t size) {
  CopyText(ParameterTitle(AceKind::Action, number, index), buffer, size);
}
void HX_CALL GetConditionTitle(HostServices*, int32_t number, int32_t index, char* buffer,
                               int32_t size) {
  CopyText(ParameterTitle(AceKind::Condition, number, index), buffer, size);
}
void HX_CALL GetExpressionParam(HostServices*, int32_t number, int32_t index, char* buffer,
                                int32_t size) {
  CopyText(ParameterTitle(AceKind::Expression, number, index), buffer, size);
}

}  // extern "C"
