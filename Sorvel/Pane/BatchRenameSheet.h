// The sheet that names several items of one folder at once: replace text, add text, or a numbered
// format, with the first new name (or the first problem) shown as the user types. It only asks; the
// pane hands the names to the operation centre.
//
//     auto names = BatchRenameSheet::ask(items, existing, rules, window); // none: cancelled
//
// Main thread only.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QDialog>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Rename/BatchRename.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace sorvel::app {

class BatchRenameSheet : public QDialog {
    Q_OBJECT

public:
    enum class Mode { replace, add, format };

    // `existing`: every name in the folder, hidden ones included.
    BatchRenameSheet(std::vector<FileItem> items, std::set<std::string> existing, core::BatchRename::NameRules rules,
                     QWidget* parent = nullptr);

    // The new names in item order, or none when cancelled.
    static std::optional<std::vector<std::string>> ask(std::vector<FileItem> items, std::set<std::string> existing,
                                                       core::BatchRename::NameRules rules, QWidget* parent);

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    core::BatchRename::Change change() const;
    // The rule's names, or the first problem: the rule's own checks, then names no item may take
    // ("..", a NUL, more than 255 bytes), which the sheet refuses before anything is renamed.
    std::variant<std::vector<std::string>, QString> result() const;
    bool canRename() const;
    QString statusText() const;
    // The names Rename took, once it was pressed.
    const std::optional<std::vector<std::string>>& names() const { return names_; }

    // The fields, for the keyboard and for tests.
    QLineEdit* findField() const { return find_; }
    QLineEdit* replacementField() const { return replacement_; }
    QLineEdit* additionField() const { return addition_; }
    QComboBox* placementField() const { return where_; }
    QLineEdit* formatField() const { return format_; }
    QSpinBox* startField() const { return start_; }
    QPushButton* renameButton() const { return rename_; }
    QLabel* statusLabel() const { return status_; }

private:
    void update();
    void accept() override;

    std::vector<FileItem> items_;
    std::set<std::string> existing_;
    core::BatchRename::NameRules rules_;
    Mode mode_ = Mode::replace;
    QButtonGroup* modes_ = nullptr;
    QStackedWidget* forms_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QLineEdit* addition_ = nullptr;
    QComboBox* where_ = nullptr;
    QLineEdit* format_ = nullptr;
    QSpinBox* start_ = nullptr;
    QLabel* startLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* rename_ = nullptr;
    std::optional<std::vector<std::string>> names_;
};

} // namespace sorvel::app
