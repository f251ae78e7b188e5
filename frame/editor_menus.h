// The editor's popup menus of actions, conditions and expressions, built from the
// description's "ActionMenu", "ConditionMenu" and "ExpressionMenu" arrays.
//
// The menus are the module's, not an object's: every object shows the same entries, and
// the host saves, copies and duplicates an object's EditData, which therefore holds no
// handle. They are built once per description and handed to the host as copies.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ace_info.h"
#include "handlers.h"
#include "host_records.h"
#include "json.h"

// Item ids are the kind's menu base (host/ace_info.h) + the ACE's number.

namespace Frame {
// For LoadObject and CreateObject: tells the host that the EditData changed and, in the
// editor, makes sure the menus exist and clears the record's scratch bytes.
void InitEditData(HostServices* services, void* editData);
// For RemoveObject: the record holds nothing of the frame's, so nothing is released.
void FreeEditData(void* editData);
// The module's menu of a kind, built from Frame::description when it is missing or was
// built from an earlier description; null without a description.
HMENU Menu(AceKind kind);
}  // namespace Frame

// Appends the entries of array to menu (a new menu when menu is null) and returns it.
// Items whose number is not a whole number from 0 to count - 1 are left out.
HMENU LoadMenuJSON(int32_t base, int32_t count, const JsonNode& array, HMENU menu);
// Appends a copy of every entry of source to destination; item texts are cut to 79
// characters.
void CopyMenu(HMENU destination, HMENU source);
