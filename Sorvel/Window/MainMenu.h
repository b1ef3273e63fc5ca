// The menu bar, built in code once per run and put into every browser window. Each item names a
// command (Command.h) and carries no target: choosing it, or pressing its keys, hands the command to
// the first responder of the chain that implements it, and that responder's validation decides whether
// the item is enabled, checked or retitled. An item that nobody implements stays disabled.
//
// The chain is the focused text field (for the editing commands), then what the application gives: the
// front window's active pane and the window, then the application itself. A command may instead have a
// fixed target (Transfers), reached with or without a window.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "Sorvel/Commands/Command.h"

class QAction;
class QMainWindow;
class QMenu;

namespace sorvel::app {

class MainMenu : public QObject {
    Q_OBJECT

public:
    using Chain = std::function<std::vector<CommandResponder*>()>;
    // The browser windows for the Window menu's list: title, and whether it is the front window.
    struct WindowEntry {
        QString title;
        bool front = false;
    };
    using WindowList = std::function<std::vector<WindowEntry>()>;

    MainMenu(Chain chain, WindowList windows, QObject* parent = nullptr);
    ~MainMenu() override;

    // The command's fixed target, which then takes the place of the chain.
    void setTarget(Command command, CommandResponder* target);

    // Adds the menus to the window's menu bar.
    void install(QMainWindow& window);

    // The menus in menu-bar order: the application menu, File, Edit, View, Go, Window, Help.
    const std::vector<QMenu*>& menus() const { return menus_; }
    // The first item of a command (applyTag: the first tag's).
    QAction* action(Command command) const;
    const std::vector<QAction*>& actions() const { return actions_; }
    // The command of an item of this menu bar.
    std::optional<Command> command(QAction* action) const;

    // The responder that would carry the command out now; null when none.
    CommandResponder* responderFor(Command command) const;
    // The item's state as validation gives it now.
    CommandState stateOf(QAction* action) const;
    // Validates, then carries the command out; false when nobody carries it out or it is disabled.
    bool trigger(Command command, const QVariant& argument = {});

    // Refreshes every item's enabled state, check mark and title; at once, or on the next turn of the
    // event loop however often it is asked for meanwhile.
    void validateAll();
    void scheduleValidation();

private:
    struct Item {
        Command command;
        QVariant argument;
        QString title;
    };

    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, std::string_view title, Command command,
                     const QList<QKeySequence>& keys = {}, const QVariant& argument = {},
                     bool localised = true);
    // The menus of the menu bar, in their order; the File menu gives its Tags submenu.
    void buildApplicationMenu();
    QMenu* buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildGoMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    void buildTagsMenu(QMenu* menu);
    void rebuildWindowList(QMenu* menu);
    CommandState validated(const Item& item, CommandResponder* responder) const;
    void apply(QAction* action);

    Chain chain_;
    WindowList windows_;
    std::map<Command, CommandResponder*> targets_;
    std::vector<QMenu*> menus_;
    std::vector<QAction*> actions_;
    std::map<QAction*, Item> items_;
    std::vector<QAction*> windowListActions_;
    QAction* windowListSeparator_ = nullptr;
    bool validationScheduled_ = false;
};

} // namespace sorvel::app
