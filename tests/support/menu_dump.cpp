/*
 * Turns a live menu and a section of a menu table into the same line form, so that the two can be
 * compared as strings. Dump walks the menu depth first, and MenuTableDump adds the base to the
 * table's numbers.
 */
#include "menu_dump.h"

#include <sstream>

static void Dump(HMENU menu, int depth, std::string& out) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    // Set afresh for each item, because GetMenuItemInfoA writes the text's length back into cch.
    info.cch = sizeof text - 1;
    out += std::string(depth * 2, ' ');
    if (!GetMenuItemInfoA(menu, UINT(i), TRUE, &info)) {
      out += "<unreadable>\n";
    } else if (info.fType & MFT_SEPARATOR) {
      out += "separator\n";
    } else if (info.hSubMenu) {
      out += "popup \"" + std::string(text) + "\"\n";
      Dump(info.hSubMenu, depth + 1, out);
    } else {
      out += std::to_string(info.wID) + " \"" + text + "\"";
      if (info.fState & MFS_GRAYED) out += " grayed";
      out += "\n";
    }
  }
}

std::string DumpMenu(HMENU menu) {
  std::string out;
  if (menu) Dump(menu, 0, out);
  return out;
}

std::string MenuTableDump(const std::string& table, const std::string& name, int base) {
  std::istringstream in(table);
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || line[indent] == '#') continue;
    if (indent == 0) {
      // Any unindented line ends the section before it, and only the wanted name opens one.
      inside = line == name;
      continue;
    }
    if (!inside) continue;
    std::string entry = line.substr(indent);
    // Entries need at least two blanks of indent: two become Dump's depth 0, four its depth 1.
    std::string pad(indent - 2, ' ');
    if (entry[0] >= '0' && entry[0] <= '9') {
      size_t space = entry.find(' ');
      // With base 100, an entry numbered 5 becomes 105.
      entry = std::to_string(base + std::stoi(entry.substr(0, space))) + entry.substr(space);
    }
    out += pad + entry + "\n";
  }
  return out;
}
