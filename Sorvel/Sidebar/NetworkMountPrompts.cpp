/*
 * Asks for a login or a share in a dialog on the main thread and hands the result to a callback.
 * Both prompts copy what they need into a task for that thread, build the dialog there and open it
 * without waiting. The answer comes from the dialog's finished signal: the accepted values, or
 * nullopt when the user cancels.
 */
#include "Sorvel/Sidebar/NetworkMountPrompts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::app {

namespace {

QDialog* sheet(QWidget* window, const char* name)
{
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QString::fromLatin1(name));
    // Closing deletes the dialog through the event loop, not at once, so the finished handlers
    // below can still read its fields.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A window-modal dialog needs a parent to block; without one it blocks the whole application.
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

QDialogButtonBox* buttons(QDialog* dialog, const QString& accept)
{
    auto* box = new QDialogButtonBox(dialog);
    auto* ok = box->addButton(accept, QDialogButtonBox::AcceptRole);
    box->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
    // Return in a text field then accepts the dialog.
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

void NetworkMountPrompts::askLogin(const LoginRequest& request, std::function<void(std::optional<Login>)> answer)
{
    // The window may be destroyed before the task runs; the pointer is then null and the dialog
    // opens without a parent. The rest is captured by value because the caller's references may be
    // gone by then.
    QPointer<QWidget> window = window_;
    postToMain([window, request, answer = std::move(answer)] {
        auto* dialog = sheet(window, loginSheetName);
        dialog->setWindowTitle(L("Connect to “%@”", DisplayText::sanitized(request.server)));
        auto* layout = new QVBoxLayout(dialog);
        auto* heading = new QLabel(L("Enter your name and password for the server “%@”.",
                                     DisplayText::sanitized(request.server)),
                                   dialog);
        heading->setWordWrap(true);
        layout->addWidget(heading);
        if (!request.message.empty()) {
            auto* detail = new QLabel(QString::fromStdString(DisplayText::sanitized(request.message)), dialog);
            detail->setWordWrap(true);
            // Disabled only to draw it in the palette's greyed text.
            detail->setEnabled(false);
            layout->addWidget(detail);
        }
        auto* form = new QFormLayout();
        auto* guest = new QCheckBox(L("Connect as Guest"), dialog);
        guest->setObjectName(QStringLiteral("guest"));
        // While hidden the box stays unticked, so the login can't become anonymous.
        guest->setVisible(request.anonymousAllowed);
        auto* user = new QLineEdit(QString::fromStdString(request.defaultUser), dialog);
        user->setObjectName(QStringLiteral("user"));
        auto* domain = new QLineEdit(QString::fromStdString(request.defaultDomain), dialog);
        domain->setObjectName(QStringLiteral("domain"));
        auto* password = new QLineEdit(dialog);
        password->setObjectName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        form->addRow(L("Name:"), user);
        form->addRow(L("Domain:"), domain);
        form->addRow(L("Password:"), password);
        layout->addWidget(guest);
        layout->addLayout(form);
        // Disabling keeps the typed text, which can be used again when the guest box is unticked.
        QObject::connect(guest, &QCheckBox::toggled, dialog, [user, domain, password](bool on) {
            user->setEnabled(!on);
            domain->setEnabled(!on);
            password->setEnabled(!on);
        });
        layout->addWidget(buttons(dialog, L("Connect")));
        (request.defaultUser.empty() ? user : password)->setFocus();
        QObject::connect(dialog, &QDialog::finished, dialog, [=](int result) {
            if (result != QDialog::Accepted) {
                answer(std::nullopt);
                return;
            }
            Login login;
            login.anonymous = guest->isChecked();
            // The fields can still hold text behind a ticked guest box; it is left out of the
            // login.
            if (!login.anonymous) {
                login.user = user->text().toStdString();
                login.domain = domain->text().toStdString();
                login.password = password->text().toStdString();
            }
            // The field keeps nothing once the sheet is gone.
            password->clear();
            answer(std::move(login));
        });
        // open() returns at once, so the main thread goes on and the answer comes later through
        // finished.
        dialog->open();
    });
}

void NetworkMountPrompts::chooseShare(const std::string& server, const std::vector<std::string>& shares,
                                      std::function<void(std::optional<std::string>)> answer)
{
    QPointer<QWidget> window = window_;
    postToMain([window, server, shares, answer = std::move(answer)] {
        auto* dialog = sheet(window, shareSheetName);
        dialog->setWindowTitle(L("Connect to “%@”", DisplayText::sanitized(server)));
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(L("Choose the share to connect to:"), dialog));
        auto* list = new QListWidget(dialog);
        list->setObjectName(QStringLiteral("shares"));
        for (const auto& share : shares) {
            auto* item = new QListWidgetItem(QString::fromStdString(DisplayText::sanitized(share)), list);
            // The row shows the sanitized name, but the answer must name the share exactly as it
            // was given, so the unchanged name travels along in UserRole.
            item->setData(Qt::UserRole, QString::fromStdString(share));
        }
        // With the first row chosen, Connect works without a click in the list. With no shares
        // this selects nothing, and accepting then answers nullopt.
        list->setCurrentRow(0);
        layout->addWidget(list);
        layout->addWidget(buttons(dialog, L("Connect")));
        QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
        QObject::connect(dialog, &QDialog::finished, dialog, [list, answer](int result) {
            auto* item = list->currentItem();
            if (result != QDialog::Accepted || item == nullptr) {
                answer(std::nullopt);
                return;
            }
            answer(item->data(Qt::UserRole).toString().toStdString());
        });
        dialog->open();
    });
}

} // namespace sorvel::app
