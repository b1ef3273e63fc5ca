/*
 * Shows a searchable list of applications in a dialog and returns the ID of the one picked. The
 * constructor fills one row per application, with the title as its text and the ID as its data.
 * Searching hides rows rather than removing them, so the current row can be out of sight, and
 * chosen() allows for that. choose() wraps it all in a blocking call.
 */
#include "Sorvel/Pane/ApplicationChooser.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/State/Localization.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

ApplicationChooser::ApplicationChooser(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    resize(420, 480);
    auto* layout = new QVBoxLayout(this);
    auto* search = new QLineEdit(this);
    search->setPlaceholderText(L("Search"));
    search->setClearButtonEnabled(true);
    list_ = new QListWidget(this);
    list_->setIconSize(QSize(24, 24));
    for (const auto& id : platform::DesktopApplications::allApplications()) {
        auto* row = new QListWidgetItem(FileMenus::applicationIcon(id), FileMenus::applicationTitle(id), list_);
        // The row shows only the title, so the ID travels in the user data, where chosen() reads
        // it back.
        row->setData(Qt::UserRole, QString::fromStdString(id));
        row->setToolTip(QString::fromStdString(id));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(L("Open"));
    // OK starts disabled and follows the current item from here on.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(search);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        for (int row = 0; row < list_->count(); ++row) {
            auto* item = list_->item(row);
            // The match ignores case and looks anywhere in the title; clearing the search brings
            // all rows back, since every text contains the empty one.
            item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
        }
    });
    connect(list_, &QListWidget::currentItemChanged, this, [buttons](QListWidgetItem* current) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(current != nullptr);
    });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<std::string> ApplicationChooser::chosen() const
{
    auto* current = list_->currentItem();
    // A search can hide the current row without changing which row is current, so an accepted
    // dialog still yields none in that case.
    if (current == nullptr || current->isHidden()) {
        return std::nullopt;
    }
    return current->data(Qt::UserRole).toString().toStdString();
}

std::optional<std::string> ApplicationChooser::choose(QWidget* parent, const QString& title)
{
    ApplicationChooser chooser(title, parent);
    if (chooser.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return chooser.chosen();
}

} // namespace sorvel::app
