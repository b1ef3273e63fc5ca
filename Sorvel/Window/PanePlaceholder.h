// A deliberately small pane: the folder's path above a plain list of the names the pane model shows.
// Double-click or Return enters a folder, Backspace or Alt+Up goes to the enclosing folder, Tab
// switches panes; the model's commands (PaneCommands.h) work from the menus. It stands in the windows
// until the pane with its full list view and commands exists.
#pragma once

#include <QWidget>

#include "Sorvel/Window/PaneControllerDelegate.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedLayout;

namespace sorvel::app {

class PanePlaceholder : public QWidget, public WindowPane {
    Q_OBJECT

public:
    PanePlaceholder(PaneModel& model, PaneControllerDelegate& delegate);

    PaneModel& model() override { return model_; }
    QWidget* view() override { return this; }
    bool isActive() const override { return active_; }
    void setActive(bool active) override;
    QWidget* firstResponderView() override;
    void beginRename(const FileLocation& location) override;

    bool respondsTo(Command command) const override;
    void validate(Command command, const QVariant& argument, CommandState& state) override;
    void perform(Command command, const QVariant& argument) override;

    // The list's rows, for tests: the shown names in order.
    QStringList rowNames() const;
    QStringList selectedNames() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadRows();
    void syncSelectionFromModel();
    void syncSelectionToModel();
    void showProblem();
    void enter(QListWidgetItem* row);

    PaneModel& model_;
    PaneControllerDelegate& delegate_;
    bool active_ = false;
    bool syncingSelection_ = false;
    QWidget* indicator_ = nullptr;
    QLabel* path_ = nullptr;
    QStackedLayout* content_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* problem_ = nullptr;
};

} // namespace sorvel::app
