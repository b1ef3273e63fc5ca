/*
 * Asks how to rename a group of items and returns their new names, in the order of the items. Each
 * edit runs update(), which has result() compute the whole list of names afresh from the widgets
 * and shows either the first name as an example or the problem found. The Rename button follows
 * canRename(), and accept() checks it once more before it stores the names. Nothing is renamed
 * here: the caller of ask() gets the list.
 */
#include "Sorvel/Pane/BatchRenameSheet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

namespace {

QString qtext(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QLineEdit* field(const QString& title, QFormLayout& form, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(title);
    form.addRow(title, edit);
    return edit;
}

} // namespace

BatchRenameSheet::BatchRenameSheet(std::vector<FileItem> items, std::set<std::string> existing,
                                   core::BatchRename::NameRules rules, QWidget* parent)
    : QDialog(parent), items_(std::move(items)), existing_(std::move(existing)), rules_(rules)
{
    setWindowTitle(L("Rename"));
    // Window modality blocks the parent's window only, so without a parent the dialog blocks the
    // whole application instead.
    setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    setFixedWidth(460);

    auto* title = new QLabel(L("Rename %d Items", Count{static_cast<std::int64_t>(items_.size())}), this);
    auto headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    title->setFont(headline);
    layout->addWidget(title);

    auto* picker = new QWidget(this);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    modes_ = new QButtonGroup(this);
    int index = 0;
    for (const auto& label : {L("Replace Text"), L("Add Text"), L("Format")}) {
        auto* button = new QToolButton(picker);
        button->setText(label);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The IDs run 0, 1, 2 in the order of the labels. setMode casts a Mode to both this ID and
        // the page index, so labels, pages and Mode values have to keep the same order.
        modes_->addButton(button, index++);
        pickerLayout->addWidget(button);
    }
    modes_->button(0)->setChecked(true);
    layout->addWidget(picker);

    forms_ = new QStackedWidget(this);
    auto* replacePage = new QWidget(forms_);
    auto* replaceForm = new QFormLayout(replacePage);
    find_ = field(L("Find"), *replaceForm, replacePage);
    replacement_ = field(L("Replace with"), *replaceForm, replacePage);
    auto* addPage = new QWidget(forms_);
    auto* addForm = new QFormLayout(addPage);
    addition_ = field(L("Text"), *addForm, addPage);
    where_ = new QComboBox(addPage);
    // The item's data, not its text, is what change() reads, so the labels can be translated
    // freely.
    where_->addItem(L("After name"), false);
    where_->addItem(L("Before name"), true);
    where_->setAccessibleName(L("Where"));
    addForm->addRow(L("Where"), where_);
    auto* formatPage = new QWidget(forms_);
    auto* formatForm = new QFormLayout(formatPage);
    format_ = field(L("Name"), *formatForm, formatPage);
    start_ = new QSpinBox(formatPage);
    start_->setRange(0, 999999);
    start_->setSingleStep(1);
    start_->setValue(1);
    startLabel_ = new QLabel(formatPage);
    formatForm->addRow(startLabel_, start_);
    for (auto* page : {replacePage, addPage, formatPage}) {
        forms_->addWidget(page);
    }
    layout->addWidget(forms_);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    // Room for two lines of text and a small margin, so a long message can't stretch the dialog.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 4);
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel)->setText(L("Cancel"));
    rename_ = buttons->addButton(L("Rename"), QDialogButtonBox::AcceptRole);
    rename_->setDefault(true);
    rename_->setAutoDefault(true);
    layout->addWidget(buttons);

    // idClicked comes from clicks only, so the setChecked call in setMode doesn't lead back here.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(static_cast<Mode>(id)); });
    for (auto* edit : {find_, replacement_, addition_, format_}) {
        connect(edit, &QLineEdit::textChanged, this, &BatchRenameSheet::update);
    }
    connect(where_, &QComboBox::currentIndexChanged, this, &BatchRenameSheet::update);
    connect(start_, &QSpinBox::valueChanged, this, &BatchRenameSheet::update);
    connect(buttons, &QDialogButtonBox::accepted, this, &BatchRenameSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs last because it uses the status label and the Rename button; it also gives the empty
    // form its first message and button state.
    update();
}

void BatchRenameSheet::setMode(Mode mode)
{
    mode_ = mode;
    modes_->button(static_cast<int>(mode))->setChecked(true);
    forms_->setCurrentIndex(static_cast<int>(mode));
    update();
}

core::BatchRename::Change BatchRenameSheet::change() const
{
    using core::BatchRename::Change;
    switch (mode_) {
    case Mode::replace:
        return Change::replace(utf8(find_->text()), utf8(replacement_->text()));
    case Mode::add:
        return Change::add(utf8(addition_->text()), where_->currentData().toBool());
    case Mode::format:
        return Change::format(utf8(format_->text()), start_->value());
    }
    // Reached only if mode_ holds none of the values above.
    return {};
}

// Yields either one name per item or the message to show. The rules of core::BatchRename come
// first, as it sees the items together with the existing names; then each name is validated alone,
// and the first one refused ends the check. Nothing is cached, so each call reflects the widgets
// as they are now.
std::variant<std::vector<std::string>, QString> BatchRenameSheet::result() const
{
    std::vector<core::BatchRename::Entry> entries;
    for (const auto& item : items_) {
        entries.push_back({item.name, item.isNavigable()});
    }
    auto outcome = core::BatchRename::newNames(entries, change(), existing_, rules_);
    if (const auto* problem = std::get_if<core::BatchRename::Problem>(&outcome)) {
        return qtext(problem->message());
    }
    auto names = std::get<std::vector<std::string>>(std::move(outcome));
    for (const auto& name : names) {
        try {
            // The validator reports a bad name by throwing; only SorvelError becomes a message,
            // and other exceptions pass through to the caller.
            FileNameValidator::validate(name);
        } catch (const SorvelError&) {
            return L("“%@” is not a valid name.", qtext(name));
        }
    }
    return names;
}

// True when the names are acceptable and at least one differs from the present one. For a.txt and
// b.txt, the result a.txt and c.txt passes at index 1, while a.txt and b.txt again gives false, as
// there would be nothing to do. The comparison by index relies on result() keeping the order and
// number of items_.
bool BatchRenameSheet::canRename() const
{
    auto outcome = result();
    const auto* names = std::get_if<std::vector<std::string>>(&outcome);
    if (names == nullptr) {
        return false;
    }
    for (std::size_t index = 0; index < names->size(); ++index) {
        if ((*names)[index] != items_[index].name) {
            return true;
        }
    }
    return false;
}

QString BatchRenameSheet::statusText() const
{
    return status_->text();
}

void BatchRenameSheet::update()
{
    startLabel_->setText(L("Start numbers at %d", start_->value()));
    auto outcome = result();
    if (const auto* problem = std::get_if<QString>(&outcome)) {
        status_->setText(*problem);
        status_->setStyleSheet(QStringLiteral("color: #d03030;"));
    } else {
        const auto& names = std::get<std::vector<std::string>>(outcome);
        // With no items there is no first name, and calling front() on an empty vector would be
        // undefined.
        status_->setText(L("Example: %@", names.empty() ? QString() : qtext(names.front())));
        // The red style sheet of an earlier problem has to go first, because a style sheet's
        // colour wins over the palette role set next.
        status_->setStyleSheet(QString());
        status_->setForegroundRole(QPalette::PlaceholderText);
    }
    // Computes the result a second time, so the button obeys the same test as accept(). Unchanged
    // names therefore show an example but leave the button disabled.
    rename_->setEnabled(canRename());
}

void BatchRenameSheet::accept()
{
    // Guards the paths that don't go through the enabled button, such as a direct call; the dialog
    // then simply stays open. Past this point result() is known to hold names, so the std::get
    // below can't throw.
    if (!canRename()) {
        return;
    }
    names_ = std::get<std::vector<std::string>>(result());
    QDialog::accept();
}

std::optional<std::vector<std::string>> BatchRenameSheet::ask(std::vector<FileItem> items,
                                                              std::set<std::string> existing,
                                                              core::BatchRename::NameRules rules, QWidget* parent)
{
    BatchRenameSheet sheet(std::move(items), std::move(existing), rules, parent);
    if (parent == nullptr) {
        // Without a parent no window keeps the dialog in front of it, hence the hint. It is set
        // before exec() because changing window flags hides a widget that is already shown.
        sheet.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    if (sheet.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // names_ is filled in accept() alone, so it is read only after the dialog was accepted.
    return sheet.names();
}

} // namespace sorvel::app
