// A popup menu as text, one entry a line and nesting by two blanks, in the form of
// physics/res/menus.tbl with item ids in place of ACE numbers:
//   separator | popup "title" | <id> "label" [grayed]
#pragma once

#include <windows.h>

#include <string>

std::string DumpMenu(HMENU menu);
// menus.tbl's menu of that name, ids base + number.
std::string MenuTableDump(const std::string& table, const std::string& name, int base);
