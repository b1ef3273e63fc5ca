/*
 * Builds the update window's content once, in the constructor, and from then on changes only
 * texts, button states and the visible status page. showPhase and showWarning read the manager
 * afresh each time it signals a change. Clicks go the other way: installing goes straight to the
 * manager, dismissing to the callback the owner gave. The order in the constructor matters, since
 * the shortcuts and both show methods use widgets that the make methods create.
 */
#include "Sorvel/Update/UpdateAvailableView.h"

#include <cmath>
#include <sstream>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Update/UpdateManager.h"
#include "Sorvel/Widgets/ThemedIcon.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::app {

namespace {

using Kind = UpdateManager::InstallPhase::Kind;

// The values double as page indexes in the stacked widget: makeStatusLine inserts the pages in
// this order, and showPhase and statusText pick them by it. A new page needs its place in all
// three.
enum StatusPage { idlePage, downloadingPage, busyPage, failedPage };

QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    // A font sized in pixels reports a point size of -1; it keeps its size and takes only the
    // weight.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    }
    font.setWeight(weight);
    return font;
}

QFont captionFont()
{
    return scaled(QApplication::font(), 0.9);
}

void makeSecondary(QLabel* label)
{
    auto palette = label->palette();
    // Dimmed text borrows the palette's placeholder colour instead of a fixed one, so it suits
    // light and dark themes alike.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(captionFont());
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

// A box laying out `widget` edge to edge, its items `spacing` apart (-1: the style's).
template <typename Box> Box* boxIn(QWidget* widget, int spacing)
{
    auto* box = new Box(widget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

// Release notes are the publisher's text, not signed: shown line by line without the characters that
// could disguise what they say.
QString shownNotes(const std::string& notes)
{
    std::istringstream lines(notes);
    std::string line;
    std::string shown;
    // A flag, not a test for empty text, decides on the line break, so leading blank lines
    // survive: "\na" stays "\na". A line feed at the very end adds nothing: "a\n" gives "a".
    bool first = true;
    while (std::getline(lines, line)) {
        if (!first) {
            shown += '\n';
        }
        first = false;
        // Each line is cleaned alone and the breaks are put back here, so they do not depend on
        // what the cleaning does with a line feed.
        shown += DisplayText::cleaned(line);
    }
    return QString::fromStdString(shown);
}

QIcon programIcon()
{
    // The window icon is null when the application has set none; a folder icon then stands in for
    // it.
    auto icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        return icon;
    }
    return themed({"system-file-manager", "folder"}, QStyle::SP_DirIcon);
}

} // namespace

UpdateAvailableView::UpdateAvailableView(update::UpdateManifest manifest, UpdateManager& manager,
                                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), manifest_(std::move(manifest)), manager_(manager), onDismiss_(std::move(onDismiss))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(makeHeader());
    layout->addWidget(makeNotes());
    warning_ = new QLabel(this);
    warning_->setFont(captionFont());
    warning_->setWordWrap(true);
    // The warning names a path, and a folder name that looks like markup must show as typed.
    warning_->setTextFormat(Qt::PlainText);
    layout->addWidget(warning_);
    layout->addWidget(makeStatusLine());
    // Takes up spare height, so the buttons stay at the bottom edge.
    layout->addStretch(1);
    layout->addWidget(makeButtons());
    setFixedWidth(width);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // The shortcut clicks the button instead of calling the callback, so the key and the mouse
    // take the same path. The button must exist by now.
    connect(escape, &QShortcut::activated, dismiss_, &QPushButton::click);
    // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut of its own.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // A disabled button takes no click: Return does nothing while the installation runs.
        connect(shortcut, &QShortcut::activated, install_, &QPushButton::click);
    }
    connect(&manager_, &UpdateManager::phaseChanged, this, &UpdateAvailableView::showPhase);
    connect(&manager_, &UpdateManager::installWarningChanged, this, &UpdateAvailableView::showWarning);
    // The signals tell only of later changes; these two calls show the state the manager is
    // already in.
    showPhase();
    showWarning();
}

int UpdateAvailableView::downloadPercent(double progress)
{
    // 0.124 gives 12.4 and so 12; 0.125 gives 12.5 and so 13.
    return static_cast<int>(std::lround(progress * 100));
}

QWidget* UpdateAvailableView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = boxIn<QHBoxLayout>(header, 14);
    auto* icon = new QLabel(header);
    icon->setPixmap(programIcon().pixmap(iconSize, iconSize));
    icon->setFixedSize(iconSize, iconSize);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* headline = new QLabel(L("A new version of Sorvel is available."), header);
    headline->setFont(scaled(QApplication::font(), 1.15, QFont::Bold));
    headline->setWordWrap(true);
    // The version on offer comes from the manifest, so it is sanitized before it is shown; the
    // running version is the program's own.
    versionLine_ = new QLabel(L("Sorvel %@ is available — you have %@.",
                                DisplayText::sanitized(manifest_.version), manager_.currentVersion()),
                              header);
    versionLine_->setWordWrap(true);
    makeSecondary(versionLine_);
    lines->addWidget(headline);
    lines->addWidget(versionLine_);
    lines->addStretch(1);
    row->addLayout(lines, 1);
    return header;
}

QWidget* UpdateAvailableView::makeNotes()
{
    auto* section = new QWidget(this);
    auto* column = boxIn<QVBoxLayout>(section, 6);
    auto* title = new QLabel(L("What’s new"), section);
    title->setFont(scaled(QApplication::font(), 1.0, QFont::DemiBold));
    column->addWidget(title);

    notes_ = new QTextBrowser(section);
    notes_->setOpenLinks(false);
    // Selecting and copying are allowed but the link flags are left out. As setPlainText also
    // takes markup literally, nothing in the notes can be followed.
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_->setFixedHeight(notesHeight);
    notes_->document()->setDocumentMargin(10);
    notes_->setFont(QApplication::font());
    notes_->setPlainText(shownNotes(manifest_.notes.text(manager_.preferredNotesLanguage())));
    // Return and Escape belong to the window's buttons, not to the text.
    notes_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(notes_);
    return section;
}

QWidget* UpdateAvailableView::makeStatusLine()
{
    status_ = new QStackedWidget(this);

    idleText_ = captionLabel(status_);
    status_->insertWidget(idlePage, idleText_);

    auto* downloading = new QWidget(status_);
    auto* column = boxIn<QVBoxLayout>(downloading, 6);
    progress_ = new QProgressBar(downloading);
    // A thousand steps let the bar move by tenths of a per cent: a progress of 0.1234 puts it at
    // 123 while the text says 12.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressText_ = captionLabel(downloading);
    column->addWidget(progress_);
    column->addWidget(progressText_);
    column->addStretch(1);
    status_->insertWidget(downloadingPage, downloading);

    auto* busy = new QWidget(status_);
    auto* busyRow = boxIn<QHBoxLayout>(busy, 8);
    auto* spinner = new QProgressBar(busy);
    // An empty range turns a progress bar into a busy indicator with no end in sight.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 8);
    busyText_ = captionLabel(busy);
    busyRow->addWidget(spinner, 0, Qt::AlignVCenter);
    busyRow->addWidget(busyText_, 1, Qt::AlignVCenter);
    status_->insertWidget(busyPage, busy);

    auto* failed = new QWidget(status_);
    auto* failedRow = boxIn<QHBoxLayout>(failed, 6);
    failureIcon_ = new QLabel(failed);
    const int glyph = QFontMetrics(captionFont()).height();
    failureIcon_->setPixmap(
        themed({"dialog-warning", "emblem-important"}, QStyle::SP_MessageBoxWarning).pixmap(glyph, glyph));
    failureText_ = new QLabel(failed);
    failureText_->setFont(captionFont());
    failureText_->setWordWrap(true);
    // The message can be an error's own text, so it is not read as markup.
    failureText_->setTextFormat(Qt::PlainText);
    auto palette = failureText_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd0, 0x1c, 0x1c));
    failureText_->setPalette(palette);
    failedRow->addWidget(failureIcon_, 0, Qt::AlignTop);
    failedRow->addWidget(failureText_, 1, Qt::AlignTop);
    status_->insertWidget(failedPage, failed);

    // Room for two lines of the caption whatever the phase, so the window never changes its height.
    status_->setMinimumHeight(
        std::max(2 * QFontMetrics(captionFont()).lineSpacing(),
                 progress_->sizeHint().height() + 6 + QFontMetrics(captionFont()).lineSpacing()));
    return status_;
}

QWidget* UpdateAvailableView::makeButtons()
{
    auto* buttons = new QWidget(this);
    auto* row = boxIn<QHBoxLayout>(buttons, -1);
    row->addStretch(1);
    dismiss_ = new QPushButton(buttons);
    // In a dialog, an auto-default button becomes the default once it has the focus, which would
    // take that role from the install button.
    dismiss_->setAutoDefault(false);
    install_ = new QPushButton(L("Install Update"), buttons);
    install_->setDefault(true);
    row->addWidget(dismiss_);
    row->addWidget(install_);
    // One callback serves both Not Now and Cancel. The view itself does not stop an installation;
    // what dismissing does to a running one is up to whoever gave the callback.
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
    connect(install_, &QPushButton::clicked, &manager_, &UpdateManager::installAvailableUpdate);
    return buttons;
}

void UpdateAvailableView::showPhase()
{
    const auto& phase = manager_.phase();
    const bool busy = phase.isBusy();
    dismiss_->setText(busy ? L("Cancel") : L("Not Now"));
    const auto& problem = manager_.replaceProblem();
    // Besides a running installation, a copy that cannot be replaced disables the button, and with
    // it the Return shortcut.
    install_->setEnabled(!busy && !problem);
    switch (phase.kind) {
    case Kind::idle:
        // With a problem on record the idle page gives the reason the install button is disabled.
        idleText_->setText(problem ? *problem
                                   : L("The update will replace Sorvel in its folder and relaunch the app."));
        status_->setCurrentIndex(idlePage);
        return;
    case Kind::downloading:
        // QProgressBar ignores a value outside its range, so the progress is clamped first: 1.02
        // puts the bar at 1000 instead of leaving it where it was.
        progress_->setValue(static_cast<int>(std::lround(std::clamp(phase.progress, 0.0, 1.0) * 1000)));
        progressText_->setText(L("Downloading update… %d%%", downloadPercent(phase.progress)));
        status_->setCurrentIndex(downloadingPage);
        return;
    case Kind::verifying:
        busyText_->setText(L("Verifying signature and integrity…"));
        status_->setCurrentIndex(busyPage);
        return;
    case Kind::installing:
        busyText_->setText(L("Installing update and relaunching…"));
        status_->setCurrentIndex(busyPage);
        return;
    case Kind::failed:
        failureText_->setText(phase.message);
        status_->setCurrentIndex(failedPage);
        return;
    }
}

void UpdateAvailableView::showWarning()
{
    const auto& warning = manager_.installWarning();
    warning_->setText(warning.value_or(QString()));
    // A hidden label takes no room in the layout, so without a warning there is no gap above the
    // status line.
    warning_->setVisible(warning.has_value());
}

QString UpdateAvailableView::statusText() const
{
    switch (status_->currentIndex()) {
    case idlePage:
        return idleText_->text();
    case downloadingPage:
        return progressText_->text();
    case busyPage:
        return busyText_->text();
    // Covers failedPage, the one page without a case of its own.
    default:
        return failureText_->text();
    }
}

} // namespace sorvel::app
