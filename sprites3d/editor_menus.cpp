// The editor's popup menus, AceInfo records and texts, all from the module's resources.
#include <windows.h>

#include <cstring>

#include "ace_infos.h"
#include "object_template.h"
#include "paxtrel_aces.h"

static HINSTANCE Module() { return HINSTANCE(gModuleInstance); }

// Copies the items of source into destination, submenus recursively.
static void CopyMenuItems(HMENU destination, HMENU source) {
  // Item texts are cut to 79 characters plus the terminating zero.
  char text[80] = {};
  int count = GetMenuItemCount(source);
  for (int i = 0; i < count; ++i) {
    UINT id = GetMenuItemID(source, i);
    // An id of 0 is taken as a separator, so a command in the menu resource must not use 0.
    if (id == 0) {
      AppendMenuA(destination, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // Emptied for each item, so that if GetMenuStringA copies nothing, the previous item's text is
    // not repeated.
    text[0] = 0;
    GetMenuStringA(source, i, text, sizeof text, MF_BYPOSITION);
    text[sizeof text - 1] = 0;
    // GetMenuItemID returns -1 for an item that opens a submenu, which has no command id of its
    // own.
    if (id == UINT(-1)) {
      HMENU sub = CreatePopupMenu();
      if (!sub) continue;
      // Once appended, the submenu belongs to destination and is destroyed along with it. It can
      // be filled afterwards because the parent keeps the handle, not a copy.
      AppendMenuA(destination, MF_POPUP | MF_STRING, UINT_PTR(sub), text);
      CopyMenuItems(sub, GetSubMenu(source, i));
    } else {
      // The mask keeps only the flags that AppendMenuA should repeat. Submenus do not come this
      // way: for them GetMenuState also packs the item count into the high byte.
      UINT state = GetMenuState(source, i, MF_BYPOSITION) &
                   (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK | MF_MENUBARBREAK);
      AppendMenuA(destination, MF_STRING | state, id, text);
    }
  }
}

// A new popup holding the items of the menu resource's one popup; the host owns it.
static HMENU LoadMenuCopy(int menuId) {
  HMENU loaded = LoadMenuA(Module(), MAKEINTRESOURCEA(menuId));
  if (!loaded) return nullptr;
  HMENU copy = nullptr;
  if (HMENU sub = GetSubMenu(loaded, 0)) {
    copy = CreatePopupMenu();
    if (copy) CopyMenuItems(copy, sub);
  }
  // DestroyMenu destroys submenus too, so handing out sub itself would leave the host with a dead
  // handle. That is why the items are copied into a separate popup first.
  DestroyMenu(loaded);
  return copy;
}

extern "C" HMENU HX_CALL GetConditionMenu(void*, void*, void*) {
  return LoadMenuCopy(paxtrel_ace::kConditionMenuResource);
}
extern "C" HMENU HX_CALL GetActionMenu(void*, void*, void*) {
  return LoadMenuCopy(paxtrel_ace::kActionMenuResource);
}
extern "C" HMENU HX_CALL GetExpressionMenu(void*, void*, void*) {
  return LoadMenuCopy(paxtrel_ace::kExpressionMenuResource);
}

extern "C" int32_t HX_CALL GetConditionCodeFromMenu(void*, int32_t menuId) {
  return CodeFromMenu(kConditionInfos, menuId);
}
extern "C" int32_t HX_CALL GetActionCodeFromMenu(void*, int32_t menuId) {
  return CodeFromMenu(kActionInfos, menuId);
}
extern "C" int32_t HX_CALL GetExpressionCodeFromMenu(void*, int32_t menuId) {
  return CodeFromMenu(kExpressionInfos, menuId);
}

static const uint16_t* CodeWordOf(const AceInfoTable& table, int32_t code) {
  const uint16_t* r = LookUpAceInfo(table, code);
  // The pointer leads into the static table, so it stays valid after the call and the host has
  // nothing to free.
  return r ? r + kAceInfoCode : nullptr;
}

extern "C" const uint16_t* HX_CALL GetConditionInfos(void*, int32_t code) {
  return CodeWordOf(kConditionInfos, code);
}
extern "C" const uint16_t* HX_CALL GetActionInfos(void*, int32_t code) {
  return CodeWordOf(kActionInfos, code);
}
extern "C" const uint16_t* HX_CALL GetExpressionInfos(void*, int32_t code) {
  return CodeWordOf(kExpressionInfos, code);
}

// --- texts: never more than size characters, and nothing at all into a buffer of 0 ----

// Texts are fetched whole and copied here, so no system call is handed the host's buffer
// (LoadStringA would store a pointer into a buffer of size 0).
static int CopyBounded(const char* text, int length, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  if (length < 0) length = 0;
  // One place is kept for the terminating zero: with size 5, a text of 8 characters is cut to 4,
  // and 4 is returned.
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, text, size_t(length));
  buffer[length] = 0;
  return length;
}

static int LoadText(UINT id, char* buffer, int32_t size) {
  char text[1024];
  // LoadStringA returns 0 for a string that does not exist. CopyBounded then reads nothing from
  // the unset array and leaves the host an empty text.
  return CopyBounded(text, LoadStringA(Module(), id, text, sizeof text), buffer, size);
}

static void SetEmpty(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

static int32_t LoadAceString(const AceInfoTable& table, int32_t code, char* buffer, int32_t size) {
  const uint16_t* r = LookUpAceInfo(table, code);
  if (!r) {
    SetEmpty(buffer, size);
    return 0;
  }
  return LoadText(r[kAceInfoTextId], buffer, size);
}

extern "C" int32_t HX_CALL GetConditionString(void*, int32_t code, char* buffer, int32_t size) {
  return LoadAceString(kConditionInfos, code, buffer, size);
}
extern "C" int32_t HX_CALL GetActionString(void*, int32_t code, char* buffer, int32_t size) {
  return LoadAceString(kActionInfos, code, buffer, size);
}
extern "C" int32_t HX_CALL GetExpressionString(void*, int32_t code, char* buffer, int32_t size) {
  return LoadAceString(kExpressionInfos, code, buffer, size);
}

// The parameter's title string, or the text of the ACE's menu item.
static void LoadAceTitle(const AceInfoTable& table, int32_t code, int32_t parameterIndex,
                         char* buffer, int32_t size) {
  // Cleared first, so each early return below leaves an empty text in the buffer, not old
  // contents.
  SetEmpty(buffer, size);
  const uint16_t* r = LookUpAceInfo(table, code);
  if (!r || !buffer || size <= 0) return;
  const uint16_t count = r[kAceInfoParameterCount];
  // The title ids follow the record's 5 fixed words and its first count parameter words: with 3
  // parameters, the title of parameter 1 is word 5 + 3 + 1 = 9. A title id of 0 falls through to
  // the menu text.
  if (parameterIndex >= 0 && parameterIndex < count && r[5 + count + parameterIndex] != 0) {
    LoadText(r[5 + count + parameterIndex], buffer, size);
    return;
  }
  HMENU menu = LoadMenuA(Module(), MAKEINTRESOURCEA(table.menuRes));
  if (!menu) return;
  char text[256];
  // MF_BYCOMMAND also searches submenus, so the loaded menu can be asked directly without finding
  // its popup. An id that is not there gives length 0 and so an empty title.
  int length = GetMenuStringA(menu, r[kAceInfoMenuId], text, sizeof text, MF_BYCOMMAND);
  DestroyMenu(menu);
  CopyBounded(text, length, buffer, size);
}

extern "C" void HX_CALL GetConditionTitle(void*, int32_t code, int32_t parameterIndex,
                                          char* buffer, int32_t size) {
  LoadAceTitle(kConditionInfos, code, parameterIndex, buffer, size);
}
extern "C" void HX_CALL GetActionTitle(void*, int32_t code, int32_t parameterIndex, char* buffer,
                                       int32_t size) {
  LoadAceTitle(kActionInfos, code, parameterIndex, buffer, size);
}
extern "C" void HX_CALL GetExpressionTitle(void*, int32_t code, char* buffer, int32_t size) {
  // Index -1 fails the range test in LoadAceTitle, so an expression's title comes from its menu
  // item.
  LoadAceTitle(kExpressionInfos, code, -1, buffer, size);
}

// Expressions take no parameters.
extern "C" int32_t HX_CALL GetExpressionParam(void*, int32_t, int32_t, char* buffer,
                                              int32_t size) {
  SetEmpty(buffer, size);
  return 0;
}
