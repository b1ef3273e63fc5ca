/*
 * Shows a diagnostic model as a scrolling page: the item's header, a busy row while a pass runs,
 * the verdict with its findings, and the processes that hold the item. The frame is built once;
 * after that the model's change signal leads to refresh, which compares the model's data with the
 * copies last drawn and rebuilds a group when they differ. Clicks on fixes and quit buttons meet
 * in request, which hands them to the model, a quit only after it is confirmed. The page keeps a
 * plain reference to the model, so the model must outlive it.
 */
#include "Sorvel/Issues/DiagnosticView.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/Issues/DiagnosticModel.h"
#include "Sorvel/Issues/FindingRow.h"
#include "Sorvel/Issues/IssueStyle.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::app {

namespace {

// The most open paths listed under one process; further ones are left out without a note.
constexpr int shownOpenPaths = 3;

QString shown(const std::string& text)
{
    return QString::fromStdString(DisplayText::sanitized(text));
}

QLabel* label(const QString& text, QWidget* parent, double scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    // Without this Qt guesses the format, and a file or process name that looks like HTML would be
    // drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QVBoxLayout* groupColumn(QGroupBox& group, int spacing)
{
    auto* column = new QVBoxLayout(&group);
    column->setSpacing(spacing);
    column->setContentsMargins(6 + 6, 6 + 6, 6 + 6, 6 + 6);
    column->setAlignment(Qt::AlignTop);
    return column;
}

// Works for columns that hold widgets directly, as both groups do: the widgets of a nested layout
// would stay behind. Deletion is immediate, so a caller must also drop its own pointers to the
// removed widgets.
void clear(QVBoxLayout& layout)
{
    while (auto* entry = layout.takeAt(0)) {
        // takeAt hands over the layout item alone, so the widget and the item are deleted
        // separately, the widget first because it is reached through the item.
        delete entry->widget();
        delete entry;
    }
}

// The icon of a process: its application's, else that of a program.
QIcon processIcon(const DiagnosticModel& model, const core::BlockingProcess& process)
{
    if (auto name = model.processIcon(process.pid)) {
        auto text = QString::fromStdString(*name);
        // An icon name may be an absolute file path or a name in the icon theme; one that yields
        // no image falls through to the general program icon.
        QIcon icon = text.startsWith(QLatin1Char('/')) ? QIcon(text) : QIcon::fromTheme(text);
        if (!icon.isNull()) {
            return icon;
        }
    }
    return themed({"application-x-executable", "system-run"}, QStyle::SP_FileIcon);
}

} // namespace

// One function shared by all views, empty until it is assigned. While it is empty no quit buttons
// are made and request drops quits. Rows look at it when they are built, so a later assignment
// shows with the next rebuild.
DiagnosticView::QuitConfirmation& DiagnosticView::quitConfirmation()
{
    static QuitConfirmation confirmation;
    return confirmation;
}

DiagnosticView::DiagnosticView(DiagnosticModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumSize(520, 400);
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(content);
    icon_->setFixedSize(40, 40);
    header->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = label(shown(RemotePath::lastComponent(model_.path())), content, 1.15, QFont::DemiBold);
    names->addWidget(name);
    auto* path = label(QString::fromStdString(DisplayText::cleaned(model_.path())), content, 0.85);
    tint(*path, 0.7);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    names->addWidget(path);
    header->addLayout(names, 1);
    runAgain_ = new QPushButton(L("Run Again"), content);
    connect(runAgain_, &QPushButton::clicked, this, [this] { model_.run(); });
    header->addWidget(runAgain_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    progress_ = new QWidget(content);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(progress_);
    // An equal minimum and maximum make Qt draw a moving busy bar, since a pass reports no
    // measurable progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    progressRow->addWidget(bar);
    progressRow->addWidget(label(L("Analysing…"), progress_), 1);
    stack->addWidget(progress_);

    findingsGroup_ = new QGroupBox(accessTitle(model_.operation()), content);
    findings_ = groupColumn(*findingsGroup_, 10);
    stack->addWidget(findingsGroup_);

    auto* processGroup = new QGroupBox(L("Processes using this item"), content);
    processes_ = groupColumn(*processGroup, 8);
    stack->addWidget(processGroup);
    // Takes up the spare height, so the groups stay together at the top.
    stack->addStretch(1);
    setWidget(content);

    connect(&model_, &DiagnosticModel::changed, this, &DiagnosticView::refresh);
    // The model may already be running or hold results, for which no further signal would come.
    refresh();
}

QString DiagnosticView::accessTitle(core::WriteOperation operation)
{
    switch (operation) {
    case core::WriteOperation::write:
        return L("Write access");
    case core::WriteOperation::delete_:
        return L("Deleting");
    case core::WriteOperation::rename:
        return L("Renaming");
    case core::WriteOperation::createInside:
        return L("Adding items");
    }
    return {};
}

QString DiagnosticView::verdict(core::WriteOperation operation, bool isWritable)
{
    switch (operation) {
    case core::WriteOperation::write:
        return isWritable ? L("You can modify this item.") : L("You cannot modify this item.");
    case core::WriteOperation::delete_:
        return isWritable ? L("You can delete this item.") : L("You cannot delete this item.");
    case core::WriteOperation::rename:
        return isWritable ? L("You can rename or move this item.") : L("You cannot rename or move this item.");
    case core::WriteOperation::createInside:
        return isWritable ? L("You can add items to this folder.") : L("You cannot add items to this folder.");
    }
    return {};
}

// A pass signals twice. At its start the data are unchanged, so the old rows stay and just the
// button and the busy row switch; at its end the new results are compared, and equal ones leave
// the rows standing.
void DiagnosticView::refresh()
{
    const auto icon = model_.item() ? IconProvider::shared().icon(*model_.item())
                                    : themed({"text-x-generic", "unknown"}, QStyle::SP_FileIcon);
    icon_->setPixmap(icon.pixmap(40, 40));
    runAgain_->setEnabled(!model_.running());
    progress_->setVisible(model_.running());
    if (model_.report() != shownReport_) {
        rebuildFindings();
    }
    findingsGroup_->setVisible(model_.report().has_value());
    // The copy starts without a value, which differs even from an empty list, so the first refresh
    // builds this group too.
    if (model_.processes() != shownProcesses_) {
        rebuildProcesses();
    }
    if (noProcesses_ != nullptr) {
        // While a pass runs it is not yet known that nothing holds the item.
        noProcesses_->setVisible(!model_.running());
    }
}

void DiagnosticView::rebuildFindings()
{
    shownReport_ = model_.report();
    clear(*findings_);
    // The label was deleted with the column, and shownVerdict reads this pointer, so it is reset
    // before the early return.
    verdict_ = nullptr;
    if (!shownReport_) {
        return;
    }
    auto* group = findingsGroup_;
    auto* line = new QWidget(group);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const bool writable = shownReport_->isWritable;
    auto* symbol = new QLabel(line);
    // A quarter larger than the text line: a height of 16 gives 20.
    const int size = fontMetrics().height() * 5 / 4;
    symbol->setPixmap((writable ? themed({"emblem-default", "emblem-ok-symbolic", "dialog-ok"},
                                         QStyle::SP_DialogApplyButton)
                                : themed({"dialog-error", "process-stop"}, QStyle::SP_MessageBoxCritical))
                          .pixmap(size, size));
    row->addWidget(symbol);
    verdict_ = label(verdict(model_.operation(), writable), line, 1.0, QFont::DemiBold);
    auto palette = verdict_->palette();
    palette.setColor(QPalette::WindowText, writable ? QColor(0x1e, 0x8e, 0x3e) : kindColor(Banner::Kind::error, palette));
    verdict_->setPalette(palette);
    row->addWidget(verdict_, 1);
    findings_->addWidget(line);
    const bool offersQuit = static_cast<bool>(quitConfirmation());
    for (const auto& finding : shownReport_->findings) {
        auto apply = [this](const core::DiagnosticFix& fix) { request(fix); };
        findings_->addWidget(new FindingRow(finding, apply, offersQuit, group));
    }
}

void DiagnosticView::rebuildProcesses()
{
    shownProcesses_ = model_.processes();
    clear(*processes_);
    // The rows and buttons kept here were just deleted, so the lists are emptied before the early
    // return; otherwise quitButton could return a deleted button.
    processRows_.clear();
    processTexts_.clear();
    quitButtons_.clear();
    noProcesses_ = nullptr;
    if (shownProcesses_->empty()) {
        noProcesses_ = label(L("No application of yours has this item open. System processes owned by other "
                               "users cannot be inspected without administrator rights."),
                             processes_->parentWidget(), 0.95);
        noProcesses_->setWordWrap(true);
        tint(*noProcesses_, 0.7);
        processes_->addWidget(noProcesses_);
        return;
    }
    for (const auto& process : *shownProcesses_) {
        auto* row = processRow(process);
        processRows_.push_back(row);
        processes_->addWidget(row);
    }
}

// Besides building the row, this records its texts and its quit button, so processTexts_ keeps the
// order of the rows and must be cleared before a rebuild.
QWidget* DiagnosticView::processRow(const core::BlockingProcess& process)
{
    auto* row = new QWidget(processes_->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    if (process.executablePath) {
        auto* icon = new QLabel(row);
        icon->setPixmap(processIcon(model_, process).pixmap(24, 24));
        icon->setFixedSize(24, 24);
        line->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(0);
    QStringList texts;
    // The two spaces are the gap before the pid, as the title row has no spacing; the recorded
    // text then reads like "name  pid 412".
    auto* name = label(shown(process.name) + QStringLiteral("  "), row, 0.95, QFont::Medium);
    auto* pid = label(L("pid %d", process.pid), row, 0.85);
    tint(*pid, 0.7);
    texts << name->text() + pid->text();
    title->addWidget(name);
    title->addWidget(pid);
    title->addStretch(1);
    column->addLayout(title);
    // With five open paths three are shown, with two both, and with none the row is just its
    // title.
    const auto count = std::min<std::size_t>(process.openPaths.size(), shownOpenPaths);
    for (std::size_t at = 0; at < count; ++at) {
        auto* path = label(QString::fromStdString(DisplayText::shortenedPath(process.openPaths[at])), row, 0.8);
        tint(*path, 0.7);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts << path->text();
        column->addWidget(path);
    }
    line->addLayout(column, 1);
    if (quitConfirmation()) {
        auto* quit = new QPushButton(L("Quit"), row);
        // Copied because `process` refers to an element of shownProcesses_, which the next rebuild
        // replaces while the click comes later.
        const auto pidValue = process.pid;
        connect(quit, &QPushButton::clicked, this,
                [this, pidValue] { request(core::DiagnosticFix::quitProcess(pidValue)); });
        line->addWidget(quit, 0, Qt::AlignVCenter);
        quitButtons_[process.pid] = quit;
    }
    processTexts_.push_back(texts);
    return row;
}

// Fixes other than a quit go straight to the model. A quit needs a confirmation function and its
// answer true; without the function nothing happens.
void DiagnosticView::request(const core::DiagnosticFix& fix)
{
    if (fix.kind != core::DiagnosticFix::Kind::quitProcess) {
        model_.apply(fix);
        return;
    }
    const auto& ask = quitConfirmation();
    if (!ask) {
        return;
    }
    // The name and the executable stay empty when neither the process list nor a finding supplies
    // them, and the question is still asked.
    QuitRequest question{fix.pid, {}, {}};
    const auto& listed = model_.processes();
    auto process = std::find_if(listed.begin(), listed.end(),
                                [&](const core::BlockingProcess& p) { return p.pid == fix.pid; });
    if (process != listed.end()) {
        question.name = shown(process->name);
        question.executable = QString::fromStdString(DisplayText::cleaned(process->executablePath.value_or("")));
    } else if (shownReport_) {
        for (const auto& finding : shownReport_->findings) {
            if (finding.fixAction == fix) {
                auto named = finding.facts.find("process");
                question.name = named != finding.facts.end() ? shown(named->second) : QString();
            }
        }
    }
    // The answer may arrive after the window has closed, so the callback holds a guarded pointer
    // and its own copy of the fix, and does not touch the view.
    QPointer<DiagnosticModel> model(&model_);
    ask(question, window(), [model, fix](bool quit) {
        if (quit && model) {
            model->apply(fix);
        }
    });
}

bool DiagnosticView::showsProgress() const
{
    // isHidden reflects what refresh last set, even before the window is on screen, when isVisible
    // would still be false.
    return !progress_->isHidden();
}

bool DiagnosticView::showsFindings() const
{
    return !findingsGroup_->isHidden();
}

QString DiagnosticView::shownVerdict() const
{
    return verdict_ != nullptr ? verdict_->text() : QString();
}

std::vector<FindingRow*> DiagnosticView::findingRows() const
{
    std::vector<FindingRow*> rows;
    for (int at = 0; at < findings_->count(); ++at) {
        // The column's first entry is the verdict line, a plain widget, which the cast passes
        // over.
        if (auto* row = qobject_cast<FindingRow*>(findings_->itemAt(at)->widget())) {
            rows.push_back(row);
        }
    }
    return rows;
}

bool DiagnosticView::showsNoProcessText() const
{
    return noProcesses_ != nullptr && !noProcesses_->isHidden();
}

std::vector<QStringList> DiagnosticView::processTexts() const
{
    return processTexts_;
}

// Null when the pid has no row or the row was built without a confirmation function. The button
// lives until the next rebuild of the process rows.
QPushButton* DiagnosticView::quitButton(std::int32_t pid) const
{
    auto found = quitButtons_.find(pid);
    return found != quitButtons_.end() ? found->second : nullptr;
}

} // namespace sorvel::app
