/*
 * Builds the settings page that ties file types to applications, and the sheet that adds a type.
 * The page keeps no choices of its own: it draws rows from the model, sends the user's picks back
 * to it and redraws when the model signals a reset or a loaded row. Widgets are found again by
 * object names made from the type, so a row can be refreshed without keeping pointers. The sheet
 * holds its type and application until it is accepted, and the page then hands both to the model.
 * Both fill their pickers the same way and share one replaceable file chooser.
 */
#include "Sorvel/Preferences/ApplicationsSettings.h"

#include <filesystem>
#include <optional>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Sorvel/Pane/FileMenus.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/OwnDialogPlaces.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"

namespace sorvel::app {

namespace {

// Tries the type's own icon, then its generic one, and takes the first that the icon theme has. A
// type unknown to the MIME database goes straight to the plain file icon.
QIcon typeIcon(const std::string& type)
{
    static const QMimeDatabase database;
    const auto mime = database.mimeTypeForName(QString::fromStdString(type));
    if (mime.isValid()) {
        for (const auto& name : {mime.iconName(), mime.genericIconName()}) {
            if (QIcon::hasThemeIcon(name)) {
                return QIcon::fromTheme(name);
            }
        }
    }
    return themed({"text-x-generic", "application-octet-stream"}, QStyle::SP_FileIcon);
}

// The picker's items: the entries, a divider, "Other…"; `first` before them when given.
void fillPicker(QComboBox* picker, const std::vector<ApplicationsSettingsModel::Application>& entries,
                const std::optional<QString>& first = std::nullopt)
{
    // Clearing and refilling moves the current index, which would otherwise send change signals
    // for something the user did not do.
    QSignalBlocker block(picker);
    picker->clear();
    if (first) {
        picker->addItem(*first, QString());
    }
    for (const auto& entry : entries) {
        picker->addItem(FileMenus::applicationIcon(entry.desktopID), entry.name,
                        QString::fromStdString(entry.desktopID));
    }
    // The separator counts as an item. With three entries and no `first`, the entries are 0 to 2,
    // the separator is 3 and "Other…" is 4; with `first`, each moves up by one. Callers therefore
    // go by an item's data, not its index.
    picker->insertSeparator(picker->count());
    picker->addItem(L("Other…"), ApplicationsSettings::otherTag);
}

} // namespace

// The leading null character keeps the tag apart from real desktop IDs, which come from file names
// and cannot contain one.
const QString ApplicationsSettings::otherTag = QString(QChar(0)) + QStringLiteral("other");

// Returns a reference, so assigning to it replaces the dialog for the page and the sheet alike;
// both go through chooseApplication.
std::function<std::optional<std::string>(QWidget*)>& ApplicationsSettings::chooser()
{
    static std::function<std::optional<std::string>(QWidget*)> run = &chooseDesktopEntry;
    return run;
}

std::optional<std::string> ApplicationsSettings::chooseDesktopEntry(QWidget* parent)
{
    QFileDialog dialog(parent);
    // Qt wants this option set before the other properties of the dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(L("Applications (*.desktop)"));
    dialog.setLabelText(QFileDialog::Accept, L("Choose"));
    QList<QUrl> places;
    for (const auto& folder : platform::DesktopApplications::applicationFolders()) {
        std::error_code error;
        // The error_code overload does not throw, so a folder that is missing or cannot be read is
        // simply left out.
        if (std::filesystem::is_directory(folder, error)) {
            places << QUrl::fromLocalFile(QString::fromStdString(folder));
        }
    }
    // The applications folders are this dialog's places alone: the next file dialog has the user's.
    std::optional<OwnDialogPlaces> own;
    if (!places.isEmpty()) {
        own.emplace(dialog, places, places.back());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return ApplicationsSettingsModel::applicationForEntry(dialog.selectedFiles().front().toStdString());
}

std::optional<std::string> ApplicationsSettings::chooseApplication(QWidget* parent)
{
    return chooser()(parent);
}

ApplicationsSettings::ApplicationsSettings(QWidget* parent)
    : SettingsPage(parent), model_(new ApplicationsSettingsModel(this))
{
    auto* section = addSection(L("Application by File Type"));
    empty_ = makeSecondary(L("Files open with the desktop's default application."));
    empty_->setObjectName(QStringLiteral("openwith.empty"));
    section->addWidget(empty_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    section->addLayout(rows_);
    section->addWidget(
        makeNote(L("These choices apply to Sorvel only: the desktop keeps its own. To add one, you can "
                   "also use Open With › Always Open With on a file.")));
    auto* addRow = new QHBoxLayout;
    auto* add = new QPushButton(L("Add a File Type…"));
    add->setObjectName(QStringLiteral("openwith.add"));
    addRow->addWidget(add);
    addRow->addStretch(1);
    // Inserted before the last item of the page, which stays last: with two items in the content,
    // the row gets index 1.
    content()->insertLayout(content()->count() - 1, addRow);
    connect(add, &QPushButton::clicked, this, &ApplicationsSettings::addFileType);
    connect(model_, &ApplicationsSettingsModel::choicesReset, this, &ApplicationsSettings::showChoices);
    connect(model_, &ApplicationsSettingsModel::rowLoaded, this, &ApplicationsSettings::showRow);
    showChoices();
}

// Reloads each time the page is shown, since choices can also be added from a file's menu while it
// is hidden.
void ApplicationsSettings::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    model_->reload();
}

// Rebuilds the rows from scratch. The handlers capture the position i, which fits the model's list
// only until that list changes, so choicesReset has to lead back here.
void ApplicationsSettings::showChoices()
{
    clearRows(rows_);
    const auto& choices = model_->choices();
    empty_->setVisible(choices.empty());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& choice = choices[i];
        const auto type = QString::fromStdString(choice.type);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("openwith.row.") + type);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(typeIcon(choice.type).pixmap(24, 24));
        line->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new QLabel(choice.name);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        names->addWidget(name);
        names->addWidget(makeNote(choice.extensions));
        line->addLayout(names, 1);
        auto* app = new QVBoxLayout;
        app->setSpacing(2);
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("openwith.app.") + type);
        picker->setAccessibleName(L("Application"));
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Until the row's applications are loaded, the picker offers only the separator and
        // "Other…".
        fillPicker(picker, {});
        app->addWidget(picker, 0, Qt::AlignRight);
        auto* caption = makeNote(L("Desktop default: %@", QString()));
        caption->setObjectName(QStringLiteral("openwith.default.") + type);
        caption->setAlignment(Qt::AlignRight);
        caption->setWordWrap(false);
        app->addWidget(caption);
        line->addLayout(app);
        auto* reset = new QToolButton;
        reset->setObjectName(QStringLiteral("openwith.reset.") + type);
        reset->setIcon(themed({"list-remove", "edit-delete"}, QStyle::SP_DialogCancelButton));
        reset->setAutoRaise(true);
        reset->setToolTip(L("Use the Desktop's Default"));
        reset->setAccessibleName(L("Use the Desktop's Default"));
        line->addWidget(reset);
        rows_->addWidget(row);
        connect(reset, &QToolButton::clicked, this, [this, i] { model_->reset(i); });
        // Qt sends `activated` only for a pick by the user, so setting the index in showRow does
        // not come back here as a new choice.
        connect(picker, &QComboBox::activated, this, [this, i, picker](int index) {
            const QString tag = picker->itemData(index).toString();
            std::optional<std::string> chosen = tag.toStdString();
            // If the file chooser is cancelled, `chosen` becomes empty and the model is left
            // alone. The showRow call below then moves the picker from "Other…" back to the
            // application in use.
            if (tag == otherTag) {
                chosen = chooseApplication(window());
            }
            if (chosen) {
                model_->choose(i, *chosen);
            }
            // The row shows what the store holds; a change comes back through the store's notification.
            showRow(static_cast<int>(i));
        });
        // Fills the row at once if its data is already loaded; otherwise this returns early and
        // rowLoaded fills it later.
        showRow(static_cast<int>(i));
    }
}

void ApplicationsSettings::showRow(int row)
{
    const auto& choices = model_->choices();
    // The number may come from a signal or from a handler whose choice has just changed the list,
    // so it is checked against the current size.
    if (row < 0 || row >= static_cast<int>(choices.size())) {
        return;
    }
    const auto& choice = choices[static_cast<std::size_t>(row)];
    const auto type = QString::fromStdString(choice.type);
    auto* picker = findChild<QComboBox*>(QStringLiteral("openwith.app.") + type);
    auto* caption = findChild<QLabel*>(QStringLiteral("openwith.default.") + type);
    if (picker == nullptr || caption == nullptr || !choice.loaded) {
        return;
    }
    fillPicker(picker, choice.applications);
    QSignalBlocker block(picker);
    // findData gives -1 for an application that is not among the entries, and the picker then
    // shows no selection. The blocker above is needed because the one in fillPicker ended with
    // that call.
    picker->setCurrentIndex(picker->findData(QString::fromStdString(choice.desktopID)));
    caption->setText(L("Desktop default: %@", choice.desktopDefault));
}

void ApplicationsSettings::addFileType()
{
    auto* sheet = new AddOpenWithSheet(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Deletion on close is deferred, so the sheet can still be read while `accepted` is delivered.
    // canAdd is asked first because type() is dereferenced.
    connect(sheet, &QDialog::accepted, this, [this, sheet] {
        if (sheet->canAdd()) {
            model_->add(*sheet->type(), sheet->desktopID());
        }
    });
    sheet->open();
}

// ---- The add sheet

AddOpenWithSheet::AddOpenWithSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(L("Add a File Type…"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    extension_ = new QLineEdit;
    extension_->setObjectName(QStringLiteral("openwith.add.extension"));
    extension_->setPlaceholderText(L("md"));
    form->addRow(L("Extension"), extension_);
    layout->addLayout(form);
    // The type and application rows share one widget so that they can be hidden together while the
    // extension has no type.
    typeRows_ = new QWidget;
    auto* typeForm = new QFormLayout(typeRows_);
    typeForm->setContentsMargins(0, 0, 0, 0);
    typeName_ = new QLabel;
    typeName_->setTextFormat(Qt::PlainText);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("openwith.add.app"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    typeForm->addRow(L("Type"), typeName_);
    typeForm->addRow(L("Application"), picker_);
    layout->addWidget(typeRows_);
    buttons_ = new QDialogButtonBox;
    buttons_->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
    add_ = buttons_->addButton(L("Add"), QDialogButtonBox::AcceptRole);
    add_->setObjectName(QStringLiteral("openwith.add.confirm"));
    add_->setDefault(true);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(extension_, &QLineEdit::textChanged, this, &AddOpenWithSheet::typeChanged);
    connect(picker_, &QComboBox::activated, this, &AddOpenWithSheet::pickerChanged);
    // Run once by hand, so that the rows and the Add button match the still empty field before the
    // first keystroke.
    typeChanged();
}

bool AddOpenWithSheet::canAdd() const
{
    return type_.has_value() && !desktopID_.empty();
}

// The picker is rebuilt only when the type itself changes, not on each keystroke. desktopID_ is
// kept throughout: if typing passes through an extension without a type, the rows hide and Add is
// disabled, but the chosen application is still remembered when a type is found again.
void AddOpenWithSheet::typeChanged()
{
    auto now = ApplicationsSettingsModel::typeForExtension(extension_->text());
    if (now != type_) {
        type_ = std::move(now);
        if (type_) {
            typeName_->setText(ApplicationsSettingsModel::typeName(*type_));
        }
        showPicker();
    }
    typeRows_->setVisible(type_.has_value());
    add_->setEnabled(canAdd());
}

void AddOpenWithSheet::showPicker()
{
    if (!type_) {
        picker_->clear();
        return;
    }
    const auto including = desktopID_.empty() ? std::nullopt : std::optional<std::string>(desktopID_);
    fillPicker(picker_, ApplicationsSettingsModel::applications(*type_, including), L("Choose…"));
    QSignalBlocker block(picker_);
    // An application that is not found gives -1, which is raised to 0, the "Choose…" item. With
    // nothing chosen yet, the picker also stands there.
    picker_->setCurrentIndex(std::max(0, picker_->findData(QString::fromStdString(desktopID_))));
}

void AddOpenWithSheet::pickerChanged(int index)
{
    const QString tag = picker_->itemData(index).toString();
    if (tag == ApplicationsSettings::otherTag) {
        // Unlike on the page, cancelling the chooser clears the earlier choice: desktopID_ becomes
        // empty, the picker returns to "Choose…" and Add is disabled.
        desktopID_ = ApplicationsSettings::chooseApplication(this).value_or(std::string());
    } else {
        desktopID_ = tag.toStdString();
    }
    // Rebuilt after each pick, so that "Other…" does not stay selected in place of the application
    // it led to.
    showPicker();
    add_->setEnabled(canAdd());
}

} // namespace sorvel::app
