// The connect sheet: the form that creates a remembered SSH/SFTP server or edits one, window-modal on
// the window that opened it (Connect to Server…, the sidebar's add row, a server's Edit…), 520 pixels
// wide. It shows ConnectForm's fields and forwards the user's changes; Connect or Save stays disabled,
// with its one-line reason beside it, until the server can be used.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QWidget>

#include "Sorvel/Servers/ConnectForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QFormLayout;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

class SheetPresentation;

namespace ConnectSheetController {

// Shows the sheet on `window` (free-standing without one). A submit remembers the server, posts
// sorvelServersChanged and, for a new server only, calls `onConnect` with it; Cancel and Escape store,
// post and log nothing. Main thread; returns at once.
std::shared_ptr<SheetPresentation> present(QWidget* window, std::optional<ServerConfig> editing,
                                           std::function<void(const ServerConfig&)> onConnect);

} // namespace ConnectSheetController

class ConnectSheetView : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;
    // The room a method's segment keeps on each side of its title.
    static constexpr int segmentPadding = 10;

    ConnectSheetView(std::optional<ServerConfig> editing, std::function<void(std::optional<ServerConfig>)> finish,
                     QWidget* parent = nullptr);

    ConnectForm& form() { return *form_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* hostField() const { return host_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* rememberBox() const { return remember_; }
    QLineEdit* keyField() const { return keyPath_; }
    QComboBox* agentMenu() const { return agent_; }
    QLineEdit* initialPathField() const { return initialPath_; }
    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* reasonLabel() const { return reason_; }
    // None while there is nothing to import, and when editing.
    QToolButton* importButton() const { return import_; }
    QPushButton* authButton(ConnectForm::AuthChoice choice) const;

private:
    void buildHeader(QVBoxLayout& column);
    QWidget* buildForm();
    void buildButtons(QVBoxLayout& column);
    void chooseKey();
    // Shows the form's fields; texts the user is typing in are left as they are.
    void refresh();

    ConnectForm* form_;
    std::function<void(std::optional<ServerConfig>)> finish_;
    QLineEdit* name_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QButtonGroup* authGroup_ = nullptr;
    QFormLayout* fields_ = nullptr;
    // The form's rows of each method, by row number.
    std::vector<std::pair<ConnectForm::AuthChoice, int>> methodRows_;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLineEdit* keyPath_ = nullptr;
    QComboBox* agent_ = nullptr;
    QLineEdit* initialPath_ = nullptr;
    QToolButton* import_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* submit_ = nullptr;
};

} // namespace sorvel::app
