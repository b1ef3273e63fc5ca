// The menus of a pane's items: the context menu of the selection or of the folder's background, the
// "Open With" submenu with its "Always Open With" choices, and the "Tags" submenu the menu bar and the
// toolbar reuse. Built anew for every request; every item carries out its command through the pane
// controller, which also decides, each time the menu opens, which items are enabled.
//
//     auto menu = FileMenus::contextMenu(*pane.model().selectedItems(), pane);
//     menu->exec(QCursor::pos());
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMenu>
#include <QString>

#include "Sorvel/Commands/Command.h"
#include "Sorvel/Commands/PaneFileCommands.h"
#include "Sorvel/Panes/ItemList.h"
#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class PaneViewController;


namespace FileMenus {

// An application's title in the menus: its display name, else its desktop-file ID without ".desktop".
QString applicationTitle(const std::string& desktopID);
QIcon applicationIcon(const std::string& desktopID);

// The menu of the selected `items` (none: the folder's own menu), from their marks and the first of them.
std::unique_ptr<QMenu> contextMenu(const ItemView& items, PaneViewController& pane);
// `target` none leaves the items without an action (a menu shown for looking only).
std::unique_ptr<QMenu> openWithMenu(const ItemView& items, PaneViewController* target);
// The type "Always Open With" records a choice for: the first item's type key; none without items.
std::optional<std::string> openWithType(const ItemView& items);
// The coloured tags with their Control-digit keys, check marks for the tags all `items` carry, then
// "Remove All Tags". `target` none sends the commands to whatever `perform` routes them to.
std::unique_ptr<QMenu> tagsMenu(PaneViewController* target, const ItemView& items);

// The command an item of these menus carries, when it carries one.
std::optional<Command> commandOf(const QAction* action);
// Runs the pane's validation over the menu's command items now (also done each time it opens).
void validate(QMenu& menu, PaneViewController& pane);

} // namespace FileMenus

} // namespace sorvel::app
