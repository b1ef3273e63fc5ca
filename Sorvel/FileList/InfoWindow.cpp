// The Get Info window's widgets.
#include "Sorvel/FileList/InfoWindow.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/FileList/FileListDelegates.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/FileList/InfoModel.h"
#include "Sorvel/FileList/TagDots.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "Sorvel/Widgets/FrameOnScreen.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Pixel offsets that place() uses: the first open window lands 40 right of and below the active
// window, the second 62, the third 84.
constexpr int cascade = 22;
constexpr int cascadeStart = 40;

// Plain text keeps a file name such as "<b>x</b>" from being drawn as markup. Word wrap lets a
// long path or name grow downwards instead of widening the window.
QLabel* selectableText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
    return label;
}

// One name label for each tag, with a dot before it when the tag has a colour. The trailing
// stretch keeps the tags together at the left.
QWidget* tagsValue(const std::vector<FinderTag>& tags, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const auto& tag : tags) {
        auto* one = new QHBoxLayout;
        one->setSpacing(3);
        if (tag.color != TagColor::none) {
            auto* dot = new QLabel(row);
            dot->setPixmap(TagDots::swatch(tag.color, 8).pixmap(QSize(8, 8)));
            one->addWidget(dot);
        }
        one->addWidget(selectableText(QString::fromStdString(tag.name), row));
        layout->addLayout(one);
    }
    layout->addStretch();
    return row;
}

} // namespace

// The registry of open windows, created on first use. Its pointers own nothing: a window is
// entered by show() and takes itself out in closeEvent() or, failing that, in its destructor.
std::unordered_map<FileLocation, InfoWindowController*>& InfoWindowController::open()
{
    static std::unordered_map<FileLocation, InfoWindowController*> windows;
    return windows;
}

InfoWindowController* InfoWindowController::window(const FileLocation& location)
{
    auto found = open().find(location);
    return found == open().end() ? nullptr : found->second;
}

std::size_t InfoWindowController::openCount()
{
    return open().size();
}

void InfoWindowController::show(const FileLocation& location, QObject* receiver)
{
    // Copied here so that the work lambda carries its own resolver and reads nothing from the
    // services off the main thread.
    auto resolver = operationServices().resolveProvider;
    if (!resolver) {
        return;
    }
    runOffMainThread(
        receiver, std::stop_token{},
        [location, resolver] {
            auto provider = resolver(location);
            if (!provider) {
                // Thrown so that a missing provider ends the same way as a failing stat(): an
                // outcome that did not succeed, for which no window opens.
                throw std::runtime_error("no provider");
            }
            return provider->stat(location);
        },
        [](auto outcome) {
            if (outcome.succeeded()) {
                // Goes through the other overload, so a window opened for the same location while
                // the item was being read is brought forward, not doubled.
                show(outcome.value());
            }
        });
}

InfoWindowController* InfoWindowController::show(const FileItem& item)
{
    // The existing window keeps its model; the item passed in is not handed to it, and no new load
    // is started.
    if (auto* existing = window(item.location)) {
        existing->QWidget::show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    Log::info(LogCategory::ui, "Get Info",
              LogParams{{"path", item.location.path()}, {"remote", item.location.isRemote() ? "true" : "false"}});
    auto* controller = new InfoWindowController(item);
    // Entered before place(), which counts this window among the open ones when it works out the
    // cascade step.
    open()[item.location] = controller;
    controller->place();
    controller->QWidget::show();
    controller->model_->load();
    return controller;
}

// location_ is the window's key in open() and stays as constructed, even when the model's item is
// replaced later.
InfoWindowController::InfoWindowController(const FileItem& item) : QWidget(nullptr, Qt::Window), location_(item.location)
{
    // The window frees itself after closing, so a pointer returned by show() or window() must not
    // be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    closeWithCtrlW(this);
    closeWithEscape(this);
    // Cascaded from the front window, a window can reach below the screen's bottom.
    keepFrameOnScreen(*this);
    setObjectName(QStringLiteral("info-window"));
    setWindowTitle(L("%@ Info", item.name));
    resize(width, height);
    model_ = new InfoModel(item, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the viewport's width, which is what makes the wrapping labels wrap
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    // The scroll area must exist by now, since rebuild() looks it up among the children. This
    // first build shows the item as passed in; later ones follow the model's signal.
    rebuild();
    connect(model_, &InfoModel::changed, this, &InfoWindowController::rebuild);
}

InfoWindowController::~InfoWindowController()
{
    // Covers a window destroyed without a close event. The comparison with `this` matters because
    // deletion after a close is deferred: the same location may already have a new window, whose
    // entry must stay.
    if (auto found = open().find(location_); found != open().end() && found->second == this) {
        open().erase(found);
    }
}

void InfoWindowController::closeEvent(QCloseEvent* event)
{
    // Ends the refresh and the folder count at once, without waiting for the deferred deletion.
    // The entry goes now too, so that asking for the item again opens a new window instead of
    // raising this closing one.
    model_->stop();
    if (auto found = open().find(location_); found != open().end() && found->second == this) {
        open().erase(found);
    }
    QWidget::closeEvent(event);
}

void InfoWindowController::place()
{
    QWidget* key = QApplication::activeWindow();
    // Without another active window of the program to cascade from, the window is centred on the
    // primary screen.
    if (key == nullptr || key == this) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect area = screen->availableGeometry();
            // `width` and `height` are the class constants here, not QWidget's functions: the
            // corner goes 170 left of and 280 above the centre.
            move(area.center() - QPoint(width / 2, height / 2));
        }
        return;
    }
    // open() already holds this window, hence the minus one: with three windows open the step is
    // 40 + 2 * 22 = 84.
    const int step = cascadeStart + static_cast<int>(open().size() - 1) * cascade;
    QRect frame = key->frameGeometry();
    move(frame.left() + step, frame.top() + step);
}

// Builds the whole content anew from the model, at construction and on each changed(). No widget
// is updated in place, so pointers to widgets inside the content do not survive a change.
void InfoWindowController::rebuild()
{
    auto* scroll = findChild<QScrollArea*>();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    const FileItem& item = model_->item();
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->setAlignment(Qt::AlignTop);
    auto* icon = new QLabel(content);
    icon->setPixmap(IconProvider::shared().icon(item).pixmap(QSize(48, 48)));
    icon->setFixedSize(48, 48);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = selectableText(QString::fromStdString(item.name), content);
    QFont headline = name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    name->setFont(headline);
    // Caps the name at about three lines, so that a very long one cannot push the rows out of
    // sight.
    name->setMaximumHeight(QFontMetrics(headline).lineSpacing() * 3 + 4);
    titles->addWidget(name);
    if (auto size = model_->shortSize()) {
        titles->addWidget(secondary(*size, content));
    }
    auto* modified = secondary(model_->modifiedText(), content);
    QFont caption = modified->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    modified->setFont(caption);
    titles->addWidget(modified);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Every section's labels take the width of the widest, so that the values of all sections line up.
    const auto sections = model_->sections();
    int labelWidth = 0;
    for (const auto& section : sections) {
        for (const auto& row : section.rows) {
            labelWidth = std::max(labelWidth, QFontMetrics(content->font()).horizontalAdvance(row.label));
        }
    }
    for (const auto& section : sections) {
        auto* part = new QVBoxLayout;
        part->setSpacing(6);
        auto* title = new QLabel(section.title, content);
        QFont semibold = title->font();
        semibold.setWeight(QFont::DemiBold);
        title->setFont(semibold);
        part->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(4);
        grid->setColumnStretch(1, 1);
        grid->setColumnMinimumWidth(0, labelWidth);
        int line = 0;
        for (const auto& row : section.rows) {
            auto* label = secondary(row.label, content);
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(label, line, 0, Qt::AlignRight | Qt::AlignTop);
            // A row with tags shows only those; its `value` text is not used.
            QWidget* value = row.tags.empty() ? selectableText(row.value, content) : tagsValue(row.tags, content);
            grid->addWidget(value, line, 1, Qt::AlignTop);
            ++line;
        }
        part->addLayout(grid);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        part->addWidget(divider);
        column->addLayout(part);
    }
    // The resizable scroll area stretches short content to the viewport; this takes up the spare
    // height and keeps the sections at the top.
    column->addStretch();
    // The scroll area takes ownership of the new content and deletes the previous one, so nothing
    // needs freeing here.
    scroll->setWidget(content);
    content_ = content;
    column_ = column;
}

} // namespace sorvel::app
