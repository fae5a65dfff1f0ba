// The main window's menu tree: every item with its name and caption, in
// menu order.
#pragma once

namespace mainwin {

struct MenuRow {
  const char* parent;   // the menu or sub-menu the row belongs to
  const char* name;     // item name; a sub-menu's name when `submenu`
  const char* caption;  // "-" for a separator
  bool hidden = false;
  bool submenu = false;
};

// Top-level menus in bar order, then their rows.
extern const MenuRow TopMenus[];
extern const int TopMenuCount;
extern const MenuRow MenuRows[];
extern const int MenuRowCount;

}  // namespace mainwin
