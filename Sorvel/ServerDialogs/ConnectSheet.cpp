/*
 * Builds the sheet for adding or editing a server and connects its widgets to a ConnectForm, which
 * holds the values. A user's input goes into the form through edit, importAlias or chooseKey; the
 * form's changed signal then runs refresh, which writes the fields back into the widgets and sets
 * the submit button and the reason beside it. The handlers therefore leave the other widgets
 * alone. The sheet ends through finish_, with a config from submit or with nullopt from Cancel,
 * and present stores a config only in the first case.
 */
#include "Sorvel/ServerDialogs/ConnectSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Servers/Keychain.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Paths/AppPaths.h"

namespace sorvel::app {

namespace {

// Reads the bytes as UTF-8; the handlers go the other way with toStdString, which writes UTF-8
// again.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Replaces a field's text only when it differs, so the cursor of a field being typed in stays put.
void showText(QLineEdit& field, const std::string& text)
{
    // setText does not emit textEdited, the signal the form listens to, so text written here is
    // not sent back to the form as an edit.
    if (field.text() != q(text)) {
        field.setText(q(text));
    }
}

// Wraps, so that a long translation grows downwards within the sheet's fixed width.
QLabel* captionLabel(const QString& text, QWidget& parent)
{
    auto* label = new QLabel(text, &parent);
    label->setWordWrap(true);
    label->setFont(SheetStyle::caption());
    SheetStyle::setTextColor(*label, SheetStyle::secondaryText(parent));
    return label;
}

// A check box's text that takes a second line instead of running past the sheet's edge (a long
// translation in the field column); a click on it ticks the box, as the box's own text would.
class CheckBoxText : public QLabel {
public:
    // The box is kept by reference and has to live as long as this label; buildForm gives both the
    // same parent.
    CheckBoxText(const QString& text, QCheckBox& box, QWidget& parent) : QLabel(text, &parent), box_(box)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setBuddy(&box);
    }

    // As wide as its text on one line: the layout then asks for the height at the width it gives, and
    // a text that fits keeps one line's height.
    QSize sizeHint() const override
    {
        // A wrapping QLabel proposes a narrower, taller shape than one line. If it proposes 180
        // pixels for a text that measures 320 on one line, the hint is 320 wide with the height
        // needed at that width.
        const int width = std::max(QLabel::sizeHint().width(), fontMetrics().horizontalAdvance(text()));
        return {width, heightForWidth(width)};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to be inside the label: pressing, dragging off and letting go leaves the
        // box as it was. toggle() emits toggled, so the form hears of it as it does for a click on
        // the box itself.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            box_.toggle();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox& box_;
};

} // namespace

namespace ConnectSheetController {

// The sheet's result is an optional config, and nullopt means it was cancelled, in which case
// nothing is stored and onConnect is not passed on. Whether a server was being edited is noted up
// front, because store needs it after the sheet has ended.
std::shared_ptr<SheetPresentation> present(QWidget* window, std::optional<ServerConfig> editing,
                                           std::function<void(const ServerConfig&)> onConnect)
{
    using Result = std::optional<ServerConfig>;
    const bool edited = editing.has_value();
    return SheetPresenter::present<Result>(
        window, std::nullopt, std::nullopt,
        [editing](std::function<void(Result)> finish) -> QWidget* {
            return new ConnectSheetView(editing, std::move(finish));
        },
        [edited, onConnect = std::move(onConnect)](Result config) {
            if (config) {
                ConnectForm::store(*config, edited, onConnect);
            }
        });
}

} // namespace ConnectSheetController

// The order matters. load() comes before the builders, since buildHeader reads the form's hosts
// and editing state once and does not look again. changed is connected after them because refresh
// uses widgets that buildForm and buildButtons create; the direct call at the end shows the loaded
// values.
ConnectSheetView::ConnectSheetView(std::optional<ServerConfig> editing,
                                   std::function<void(std::optional<ServerConfig>)> finish, QWidget* parent)
    : QWidget(parent), form_(new ConnectForm(std::move(editing), nullptr, this)), finish_(std::move(finish))
{
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    form_->load();
    buildHeader(*column);
    column->addWidget(buildForm());
    buildButtons(*column);
    connect(form_, &ConnectForm::changed, this, &ConnectSheetView::refresh);
    refresh();
}

void ConnectSheetView::buildHeader(QVBoxLayout& column)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(SheetStyle::symbolLabel({"network-server", "server-database", "network-workgroup"}, 28,
                                           QString(), palette().color(QPalette::Highlight), this),
                   0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(form_->editing() ? L("Edit Server") : L("Connect to an SSH/SFTP Server"), this);
    title->setFont(SheetStyle::headline());
    texts->addWidget(title);
    texts->addWidget(
        captionLabel(L("The server is remembered in the sidebar. Secrets are stored in the keyring."), *this));
    row->addLayout(texts, 1);
    const auto& hosts = form_->fields().configHosts;
    // The import button exists only for a new server and when there are hosts to offer; import_ is
    // not set otherwise. The menu is filled once and does not follow later changes of configHosts.
    if (!hosts.empty() && !form_->editing()) {
        import_ = new QToolButton(this);
        import_->setText(QStringLiteral("~/.ssh/config"));
        import_->setToolTip(L("Import a host from your SSH configuration"));
        import_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(import_);
        for (const auto& alias : hosts) {
            // Shown as written in the file.
            auto* action = menu->addAction(q(alias));
            // The alias is captured by value: the loop variable refers into the form's own fields,
            // which an import may change.
            connect(action, &QAction::triggered, this, [this, alias] { form_->importAlias(alias); });
        }
        import_->setMenu(menu);
        row->addWidget(import_, 0, Qt::AlignVCenter);
    }
    column.addLayout(row);
}

QWidget* ConnectSheetView::buildForm()
{
    auto* area = new QWidget(this);
    auto* layout = new QFormLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Ties a line edit to one string member of Fields, given as a member pointer. textEdited fires
    // for typing but not for setText, which keeps refresh from causing edits. The inner lambda
    // holds the text by reference and so relies on edit calling it before returning.
    auto bind = [this](QLineEdit* field, std::string ConnectForm::Fields::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            form_->edit([&](ConnectForm::Fields& f) { f.*member = text.toStdString(); });
        });
    };

    name_ = new QLineEdit(area);
    bind(name_, &ConnectForm::Fields::name);
    layout->addRow(L("Name"), name_);

    auto* hostRow = new QHBoxLayout();
    host_ = new QLineEdit(area);
    host_->setPlaceholderText(QStringLiteral("server.example.org"));
    bind(host_, &ConnectForm::Fields::host);
    port_ = new QLineEdit(area);
    port_->setFixedWidth(70);
    bind(port_, &ConnectForm::Fields::port);
    hostRow->addWidget(host_, 1);
    hostRow->addWidget(new QLabel(L("Port"), area));
    hostRow->addWidget(port_);
    layout->addRow(L("Host"), hostRow);

    user_ = new QLineEdit(area);
    bind(user_, &ConnectForm::Fields::user);
    layout->addRow(L("User"), user_);

    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    // The group is exclusive by default, so checking one segment unchecks the others. The button
    // ids are the AuthChoice values, which idClicked turns back into a choice and authButton uses
    // for its lookup.
    authGroup_ = new QButtonGroup(area);
    for (auto choice : ConnectForm::authChoices) {
        auto* button = new QPushButton(q(ConnectForm::title(choice)), area);
        button->setCheckable(true);
        button->setAutoDefault(false);
        // The style's buttons leave a long title only a pixel or two from their edges ("Mot de
        // passe"); each segment keeps room on both sides of its title.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * segmentPadding);
        authGroup_->addButton(button, static_cast<int>(choice));
        segments->addWidget(button);
    }
    segments->addStretch(1);
    connect(authGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        form_->edit([id](ConnectForm::Fields& f) { f.auth = static_cast<ConnectForm::AuthChoice>(id); });
    });
    layout->addRow(L("Authentication"), segments);

    // The rows of the three methods stand in the one form, only the chosen method's shown, so that
    // their labels and fields line up with the rows above and below.
    auto addMethodRow = [this, layout](ConnectForm::AuthChoice choice, auto&& add) {
        // rowCount() is taken before the row is added, so it is the index the new row will get.
        // Four rows stand above (name, host, user, authentication): the password rows become 4 and
        // 5, the key rows 6 and 7, the agent rows 8 and 9. A row inserted above them after this
        // point would shift the layout but not the stored numbers.
        methodRows_.push_back({choice, layout->rowCount()});
        add();
    };
    using Choice = ConnectForm::AuthChoice;
    // Password.
    password_ = new QLineEdit(area);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(L("Asked when connecting if empty"));
    bind(password_, &ConnectForm::Fields::password);
    addMethodRow(Choice::password, [&] { layout->addRow(L("Password"), password_); });
    const QString rememberText = q(Keychain::rememberLabel(*Keychain::shared()));
    remember_ = new QCheckBox(area);
    // The box has no text of its own, its label being a separate widget, so assistive tools need
    // the name set here.
    remember_->setAccessibleName(rememberText);
    connect(remember_, &QCheckBox::toggled, this,
            [this](bool on) { form_->edit([on](ConnectForm::Fields& f) { f.rememberPassword = on; }); });
    auto* rememberRow = new QHBoxLayout();
    rememberRow->addWidget(remember_, 0, Qt::AlignTop);
    rememberRow->addWidget(new CheckBoxText(rememberText, *remember_, *area), 1, Qt::AlignTop);
    addMethodRow(Choice::password, [&] { layout->addRow(QString(), rememberRow); });
    // Private key.
    auto* keyRow = new QHBoxLayout();
    keyPath_ = new QLineEdit(area);
    keyPath_->setPlaceholderText(QString::fromLatin1(ConnectForm::defaultKeyPath));
    bind(keyPath_, &ConnectForm::Fields::keyPath);
    auto* choose = new QPushButton(L("Choose…"), area);
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &ConnectSheetView::chooseKey);
    keyRow->addWidget(keyPath_, 1);
    keyRow->addWidget(choose);
    addMethodRow(Choice::key, [&] { layout->addRow(L("Key File"), keyRow); });
    addMethodRow(Choice::key, [&] {
        layout->addRow(QString(), captionLabel(L("Encrypted keys ask for their passphrase once (it can be stored in "
                                                 "the keyring)."),
                                               *area));
    });
    // Agent.
    agent_ = new QComboBox(area);
    // activated reports a choice by the user and not setCurrentIndex, so refresh can rebuild the
    // list without causing an edit. The path is copied out first because the edit can lead to
    // refresh, which clears the items.
    connect(agent_, &QComboBox::activated, this, [this](int index) {
        const std::string path = agent_->itemData(index).toString().toStdString();
        form_->edit([&](ConnectForm::Fields& f) { f.agentSocket = path; });
    });
    addMethodRow(Choice::agent, [&] { layout->addRow(L("Agent"), agent_); });
    addMethodRow(Choice::agent, [&] {
        layout->addRow(QString(), captionLabel(L("Works with the system agent and 1Password’s SSH agent."), *area));
    });
    // refresh needs the layout to show and hide the rows listed in methodRows_.
    fields_ = layout;

    initialPath_ = new QLineEdit(area);
    initialPath_->setPlaceholderText(L("Home folder"));
    bind(initialPath_, &ConnectForm::Fields::initialPath);
    layout->addRow(L("Initial Folder"), initialPath_);
    return area;
}

void ConnectSheetView::buildButtons(QVBoxLayout& column)
{
    auto* row = new QHBoxLayout();
    reason_ = new QLabel(this);
    reason_->setFont(SheetStyle::caption());
    reason_->setTextFormat(Qt::PlainText);
    // A long reason (or a long translation) takes a second line rather than being cut.
    reason_->setWordWrap(true);
    SheetStyle::setTextColor(*reason_, SheetStyle::secondaryText(*this));
    row->addWidget(reason_, 1);
    cancel_ = new QPushButton(L("Cancel"), this);
    // A push button in a dialog is auto-default and would take Return while focused; switching
    // that off here and on the other buttons leaves Return to the submit button.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { finish_(std::nullopt); });
    submit_ = new QPushButton(form_->editing() ? L("Save") : L("Connect"), this);
    submit_->setDefault(true);
    connect(submit_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, so that submit() runs only on a form without a problem,
        // whatever the last refresh showed.
        if (!form_->submitProblem()) {
            finish_(form_->submit());
        }
    });
    row->addWidget(cancel_);
    row->addWidget(submit_);
    column.addLayout(row);
}

// Gives null for a choice that has no button. refresh uses the result directly, so each value that
// Fields::auth can take has to be in ConnectForm::authChoices.
QPushButton* ConnectSheetView::authButton(ConnectForm::AuthChoice choice) const
{
    return qobject_cast<QPushButton*>(authGroup_->button(static_cast<int>(choice)));
}

void ConnectSheetView::chooseKey()
{
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    // Cancelling emits no fileSelected and leaves the key path unchanged; with this as the
    // connection's context, nothing is called once the view is gone.
    auto* dialog = new QFileDialog(window(), L("Choose a Private Key"), q(RealHome::path() + "/.ssh"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The program's own dialog: the desktop's may ignore the request to show hidden files.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { form_->chooseKey(path.toStdString()); });
    dialog->open();
}

// Brings all widgets in line with the form and may run at any time after construction, also while
// the user is typing. It must not use calls that would look like user input to the handlers, or
// each refresh would start another edit.
void ConnectSheetView::refresh()
{
    const auto& f = form_->fields();
    showText(*name_, f.name);
    // An empty name shows the host as a hint only; the name field itself stays empty.
    name_->setPlaceholderText(f.host.empty() ? L("My server") : q(f.host));
    showText(*host_, f.host);
    showText(*port_, f.port);
    showText(*user_, f.user);
    authButton(f.auth)->setChecked(true);
    // Hiding a row keeps its widgets and their text, and the fields of hidden methods are still
    // updated below.
    for (const auto& [choice, row] : methodRows_) {
        fields_->setRowVisible(row, choice == f.auth);
    }
    showText(*password_, f.password);
    // Unlike the other signals used here, toggled also fires for a change made by code. The form
    // then receives the value it already holds, and a further setChecked with the same state emits
    // nothing, so this comes to rest.
    remember_->setChecked(f.rememberPassword);
    showText(*keyPath_, f.keyPath);
    showText(*initialPath_, f.initialPath);

    // Rebuilt from scratch each time, as the candidates and the chosen socket may both have
    // changed. The first entry carries an empty path, which is what the form gets when it is
    // picked.
    agent_->clear();
    agent_->addItem(L("Automatic (SSH_AUTH_SOCK / IdentityAgent)"), QString());
    for (const auto& candidate : f.agentCandidates) {
        agent_->addItem(q(candidate.label + " \u2014 " + candidate.path), q(candidate.path));
    }
    // A socket that is none of the ones found (imported, or stored earlier) stays the selection.
    int selected = agent_->findData(q(f.agentSocket));
    // With two candidates the list holds indexes 0 to 2. A socket that matches none gives -1, is
    // appended under its bare path, and count() - 1 selects it at index 3.
    if (selected < 0) {
        agent_->addItem(q(f.agentSocket), q(f.agentSocket));
        selected = agent_->count() - 1;
    }
    agent_->setCurrentIndex(selected);

    // One answer drives both widgets, so a disabled submit button has its reason beside it, and
    // the reason is cleared once the button is enabled.
    auto problem = form_->submitProblem();
    submit_->setEnabled(!problem);
    reason_->setText(problem ? q(*problem) : QString());
}

} // namespace sorvel::app
