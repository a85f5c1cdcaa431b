// Builds the command bar's menus from the menu resources (resources/menus/menu_<id>.json, compiled
// in). Each item is {"text", "command"}, {"text", "items"} for a pop-up, or {"separator": true}.
#pragma once

#include <QAction>
#include <QList>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <map>

namespace kivra::app {

struct MenuBarContent {
  QList<QMenu*> popups;              // every pop-up, nested ones included
  std::map<int, QAction*> actions;   // by command number
};

// Registers the program's compiled-in resources (menus, icon); safe to call more than once.
void register_resources();

// Fills `bar` with menu resource `id`; a triggered item calls `run` with its command number.
// False when the resource is missing or malformed (then `bar` is left as it was).
bool load_menu_bar(int id, QMenuBar& bar, const std::function<void(int)>& run, MenuBarContent& content);

}  // namespace kivra::app
