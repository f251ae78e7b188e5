/*
 * Turns the description's JSON menu arrays into Win32 popup menus and keeps one set of three for
 * the whole module. Frame::Menu builds the set on first use, or again when the current description
 * is a different one, through LoadMenuJSON, which recurses by way of AppendPopup for nested
 * entries. CopyMenu duplicates such a menu recursively, so a receiver can destroy its copy without
 * touching the shared set. InitEditData notifies the host first and then, only when there is a
 * main window, builds the menus early and zeroes the scratch bytes.
 */
#include "editor_menus.h"

#include <cmath>
#include <cstring>

#include "description.h"
#include "extension_link.h"
#include "loading.h"

namespace {

// Indexed by AceKind, so the order must stay action, condition, expression, as in kAceMenuBases.
const char* const kMenuMembers[3] = {"ActionMenu", "ConditionMenu", "ExpressionMenu"};

// The three menus of the description they were built from. The host only ever gets copies.
struct ModuleMenus {
  const ExtensionDescription* builtFrom = nullptr;
  HMENU menus[3] = {};

  ~ModuleMenus() { Destroy(); }
  void Destroy() {
    // DestroyMenu takes submenus down with their parent, so only the three top handles need
    // keeping.
    for (HMENU& m : menus) {
      if (m) DestroyMenu(m);
      m = nullptr;
    }
    builtFrom = nullptr;
  }
};
ModuleMenus gMenus;

void AppendPopup(HMENU menu, int32_t base, int32_t count, const JsonNode& entries,
                 const char* title) {
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  LoadMenuJSON(base, count, entries, popup);
  // Once appended, the popup belongs to menu; if appending fails nobody owns it, so it is
  // destroyed here.
  if (!AppendMenuA(menu, MF_POPUP | MF_BYPOSITION, UINT_PTR(popup), title)) DestroyMenu(popup);
}

}  // namespace

HMENU LoadMenuJSON(int32_t base, int32_t count, const JsonNode& array, HMENU menu) {
  if (!menu) menu = CreateMenu();
  if (!menu) return nullptr;
  for (int32_t i = 0; i < array.count; ++i) {
    const JsonNode& e = array.At(i);
    if (e.IsString()) {
      if (JsonKeyEquals(e.String(), "Separator"))
        AppendMenuA(menu, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
      continue;
    }
    const JsonNode& first = e.At(0);
    const JsonNode& second = e.At(1);
    // Names of popups and items were for leaving entries out of an object's menus; none is
    // ever left out, so a name only shifts what follows it. The popup's own texts come by
    // again inside it as strings and are passed over there.
    if (first.IsString() && second.IsString()) {
      AppendPopup(menu, base, count, e, LocalizedString(second));
      continue;
    }
    if (first.IsString() && second.type == kJsonArray) {
      AppendPopup(menu, base, count, e, LocalizedString(first));
      continue;
    }
    // k skips a leading name: ["jump", 5, "Jump", true] gives k = 1, number 5, title at 2 and the
    // gray flag at 3, while [5, "Jump"] gives k = 0 and no flag.
    int32_t k = first.IsString() && second.IsNumber() ? 1 : 0;
    const JsonNode& number = e.At(k);
    if (!number.IsNumber()) continue;
    float n = number.value.number;
    // The range is tested before the cast to int32_t, so an infinite number from the reader is
    // dropped here too.
    if (!(n >= 0.0f && n < float(count) && n == std::floor(n))) continue;
    bool grayed = e.count > k + 2 && e.At(k + 2).value.word != 0;
    UINT flags = MF_STRING | MF_BYPOSITION | (grayed ? MF_GRAYED : 0);
    AppendMenuA(menu, flags, UINT_PTR(base + int32_t(n)), LocalizedString(e.At(k + 1)));
  }
  return menu;
}

void CopyMenu(HMENU destination, HMENU source) {
  int n = GetMenuItemCount(source);
  for (int i = 0; i < n; ++i) {
    // An 80-character read, ended here as well: not every system ends a text it has cut.
    char text[81] = {};
    GetMenuStringA(source, UINT(i), text, 80, MF_BYPOSITION);
    text[79] = '\0';
    UINT id = GetMenuItemID(source, i);
    if (id == 0) {
      AppendMenuA(destination, MF_SEPARATOR, 0, nullptr);
    } else if (id == UINT(-1)) {
      // GetMenuItemID gives -1 for a submenu. The new popup is attached before it is filled, so
      // from then on destroying destination frees it.
      HMENU popup = CreatePopupMenu();
      if (!popup) continue;
      if (!AppendMenuA(destination, MF_POPUP, UINT_PTR(popup), text)) {
        DestroyMenu(popup);
        continue;
      }
      CopyMenu(popup, GetSubMenu(source, i));
    } else {
      // The state carries graying over to the copy; if it can't be read, the item becomes a plain
      // enabled one.
      UINT state = GetMenuState(source, UINT(i), MF_BYPOSITION);
      AppendMenuA(destination, state == UINT(-1) ? MF_STRING : state, id, text);
    }
  }
}

HMENU Frame::Menu(AceKind kind) {
  const ExtensionDescription* d = Frame::description;
  if (!d) return nullptr;
  if (gMenus.builtFrom != d) {
    gMenus.Destroy();
    for (int k = 0; k < 3; ++k)
      gMenus.menus[k] = LoadMenuJSON(kAceMenuBases[k], d->Count(AceKind(k)),
                                     d->document.Find(kMenuMembers[k]), nullptr);
    gMenus.builtFrom = d;
  }
  return gMenus.menus[int(kind)];
}

void Frame::InitEditData(HostServices* services, void* editData) {
  if (!services) return;
  if (services->CallFunction) services->CallFunction(editData, kNotifyEditDataChanged, 0, 0, 0);
  if (!services->mainWindow) return;
  // Asking for one kind builds all three, so the result is not needed.
  Frame::Menu(AceKind::Action);
  auto* header = static_cast<EditHeader*>(editData);
  const ExtensionModuleInfo& module = ExtensionInfo();
  // The sum is made in 64 bits so that it cannot wrap, and a record too short for the scratch
  // bytes is left untouched.
  if (header && header->editSize >= uint64_t(module.editMenusOffset) + module.editMenusSize)
    std::memset(static_cast<uint8_t*>(editData) + module.editMenusOffset, 0, module.editMenusSize);
}

void Frame::FreeEditData(void*) {}
