// The Applications tab: one row per file type this program opens with an application of the user's
// choice, each with its picker, the desktop's own default under it and a button that gives the type
// back to the desktop's default; and the sheet that adds a type by its extension.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "Sorvel/Preferences/ApplicationsSettingsModel.h"
#include "Sorvel/Preferences/SettingsWidgets.h"

class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace sorvel::app {

class ApplicationsSettings : public SettingsPage {
    Q_OBJECT

public:
    // The tag of the pickers' "Other…" item: no desktop-file ID starts with a NUL.
    static const QString otherTag;

    explicit ApplicationsSettings(QWidget* parent = nullptr);
    ApplicationsSettingsModel& model() { return *model_; }

    // A desktop entry the user picks in a file dialog over the applications folders; none when
    // cancelled or when the file is not an installed entry.
    static std::optional<std::string> chooseApplication(QWidget* parent);
    // What chooseApplication() runs (tests replace it): chooseDesktopEntry by default.
    static std::function<std::optional<std::string>(QWidget*)>& chooser();
    // The file dialog itself, opened over the applications folders, which are its places alone.
    static std::optional<std::string> chooseDesktopEntry(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showChoices();
    void showRow(int row);
    void addFileType();

    ApplicationsSettingsModel* model_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
};

class AddOpenWithSheet : public QDialog {
    Q_OBJECT

public:
    explicit AddOpenWithSheet(QWidget* parent = nullptr);

    // The type the typed extension names, and the chosen application ("" for none).
    const std::optional<std::string>& type() const { return type_; }
    const std::string& desktopID() const { return desktopID_; }
    bool canAdd() const;

    QLineEdit* extensionField() const { return extension_; }
    QComboBox* applicationPicker() const { return picker_; }

private:
    void typeChanged();
    void pickerChanged(int index);
    void showPicker();

    QLineEdit* extension_ = nullptr;
    QLabel* typeName_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* typeRows_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* add_ = nullptr;
    std::optional<std::string> type_;
    std::string desktopID_;
};

} // namespace sorvel::app
