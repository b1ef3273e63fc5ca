// The preview window: its views, the reading of pictures and texts in the background, and its keys.
#include "Sorvel/Preview/PreviewWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/FileList/FileListModel.h"
#include "Sorvel/FileList/IconProvider.h"
#include "Sorvel/Preview/PanePreview.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Widgets/CloseShortcut.h"
#include "Sorvel/Widgets/FrameOnScreen.h"

namespace sorvel::app {

namespace {

// The QPointer turns null when the window is destroyed; then exists() answers false and shared()
// makes a new one.
QPointer<PreviewWindow>& instance()
{
    static QPointer<PreviewWindow> window;
    return window;
}

// Holds a QImage rather than a QPixmap because it is filled on a background thread, and pixmaps
// belong to the main one. Left as constructed it means facts.
struct Reading {
    PreviewWindow::Shown shown = PreviewWindow::Shown::facts;
    QImage picture;
    QString text;
};

// What a local file shows as, read in the background: a text file's beginning (a file with NUL bytes
// in it is no text, whatever its name says), a picture no larger than `largest`, or its facts.
Reading read(const std::string& path, QSize largest)
{
    Reading result;
    const QString name = QString::fromStdString(path);
    QFileInfo info(name);
    // Folders, pipes and missing files end here and keep their facts.
    if (!info.isFile()) {
        return result;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // Takes in the types derived from text/plain as well, such as source code. At most textLimit
    // bytes are read, however long the file is.
    if (type.inherits(QStringLiteral("text/plain"))) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const QByteArray bytes = file.read(PreviewWindow::textLimit);
        if (bytes.contains('\0')) {
            return result;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        result.text = decoder.decode(bytes);
        result.shown = PreviewWindow::Shown::text;
        return result;
    }
    QImageReader reader(name);
    // Applies the orientation stored in the file, so a photo taken upright does not lie on its
    // side.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return result;
    }
    const QSize size = reader.size();
    // A format that cannot tell its size before decoding gives an invalid one and is read at full
    // size. Otherwise the reader is asked for a smaller picture: 6000 × 4000 within 1920 × 1080
    // becomes 1620 × 1080.
    if (size.isValid() && (size.width() > largest.width() || size.height() > largest.height())) {
        reader.setScaledSize(size.scaled(largest, Qt::KeepAspectRatio));
    }
    result.picture = reader.read();
    if (!result.picture.isNull()) {
        result.shown = PreviewWindow::Shown::picture;
    }
    return result;
}

} // namespace

PreviewWindow& PreviewWindow::shared()
{
    auto& window = instance();
    if (!window) {
        window = new PreviewWindow;
    }
    return *window;
}

bool PreviewWindow::exists()
{
    return !instance().isNull();
}

PreviewWindow::PreviewWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(L("Preview"));
    // An open preview does not keep the program running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    closeWithCtrlW(this);
    closeWithEscape(this);
    keepFrameOnScreen(*this);
    resize(720, 560);

    previous_ = new QToolButton(this);
    previous_->setArrowType(Qt::LeftArrow);
    // The buttons and the text view refuse the focus, so arrow keys and Space still reach
    // keyPressEvent after a click on them.
    previous_->setFocusPolicy(Qt::NoFocus);
    previous_->setToolTip(L("Previous"));
    next_ = new QToolButton(this);
    next_->setArrowType(Qt::RightArrow);
    next_->setFocusPolicy(Qt::NoFocus);
    next_->setToolTip(L("Next"));
    connect(previous_, &QToolButton::clicked, this, [this] { setCurrentIndex(current_ - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { setCurrentIndex(current_ + 1); });
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    pictureView_ = new QLabel(this);
    pictureView_->setAlignment(Qt::AlignCenter);
    // Lets the window shrink below the size of the shown pixmap, which would otherwise be the
    // label's minimum.
    pictureView_->setMinimumSize(1, 1);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    textView_->setFocusPolicy(Qt::NoFocus);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    factsPage_ = new QWidget(this);
    factsIcon_ = new QLabel(factsPage_);
    factsIcon_->setAlignment(Qt::AlignCenter);
    factsName_ = new QLabel(factsPage_);
    factsName_->setAlignment(Qt::AlignCenter);
    factsName_->setWordWrap(true);
    QFont large = factsName_->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.3);
    factsName_->setFont(large);
    factsDetails_ = new QLabel(factsPage_);
    factsDetails_->setAlignment(Qt::AlignCenter);
    factsDetails_->setWordWrap(true);
    auto* facts = new QVBoxLayout(factsPage_);
    // Spare height is split 1 to 2 by the two stretches: of 300 pixels, 100 go above the facts and
    // 200 below.
    facts->addStretch(1);
    facts->addWidget(factsIcon_);
    facts->addSpacing(12);
    facts->addWidget(factsName_);
    facts->addSpacing(4);
    facts->addWidget(factsDetails_);
    facts->addStretch(2);

    pages_ = new QStackedWidget(this);
    // The blank page must stay at index 0, which showCurrent() selects by number when there are no
    // items; the other pages are selected by pointer.
    pages_->addWidget(new QWidget(pages_));
    pages_->addWidget(pictureView_);
    pages_->addWidget(textView_);
    pages_->addWidget(factsPage_);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(previous_);
    bar->addWidget(title_, 1);
    bar->addWidget(next_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(pages_, 1);
    setFocusPolicy(Qt::StrongFocus);
}

PanePreview* PreviewWindow::controller() const
{
    return controller_;
}

void PreviewWindow::setController(PanePreview* controller)
{
    controller_ = controller;
}

void PreviewWindow::setItems(std::vector<Item> items)
{
    items_ = std::move(items);
    current_ = 0;
    showCurrent();
}

void PreviewWindow::setCurrentIndex(int index)
{
    if (items_.empty()) {
        return;
    }
    // Past either end the nearest item is taken: with 3 items, -1 gives 0 and 3 gives 2. The empty
    // list has to be turned away first, since its upper bound would be -1, below the lower one.
    current_ = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
    showCurrent();
}

QString PreviewWindow::titleText() const
{
    return title_->text();
}

QString PreviewWindow::shownText() const
{
    return textView_->toPlainText();
}

QSize PreviewWindow::pictureSize() const
{
    return picture_.size();
}

// The first line is the name. The labels are filled for a text or a picture too, since
// showCurrent() puts up the facts before anything is read.
QStringList PreviewWindow::factLines() const
{
    return QStringList{factsName_->text()} + factsDetails_->text().split(QLatin1Char('\n'));
}

// Puts up the facts at once and lets the background read replace them if it finds a text or a
// picture. When it finds neither, the facts simply stay.
void PreviewWindow::showCurrent()
{
    // Raised before the early returns, so a read still running for the previous item finds its
    // number outdated even when the new item needs no read.
    const unsigned read = ++reads_;
    picture_ = QImage();
    textView_->clear();
    const bool several = items_.size() > 1;
    previous_->setVisible(several);
    next_->setVisible(several);
    if (items_.empty()) {
        shown_ = Shown::nothing;
        title_->clear();
        pages_->setCurrentIndex(0);
        reading_ = false;
        return;
    }
    previous_->setEnabled(current_ > 0);
    next_->setEnabled(current_ + 1 < static_cast<int>(items_.size()));
    const Item& item = items_[static_cast<std::size_t>(current_)];
    const QString name = QString::fromStdString(item.item.displayName(true));
    // current_ counts from 0 and the title from 1: the second of five items reads "name (2 of 5)".
    title_->setText(several ? L("%@ (%d of %d)", name, Count{current_ + 1}, Count{static_cast<std::int64_t>(items_.size())}) : name);
    setWindowTitle(name);
    showFacts(item);
    if (!item.localPath || item.item.isNavigable()) {
        reading_ = false;
        return;
    }
    // Pictures are read no larger than the screen; the window scales them to its own size.
    QSize largest(2048, 2048);
    if (const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen()) {
        // Screen sizes are in logical pixels: 1920 × 1080 at a ratio of 2 allows a picture of 3840
        // × 2160.
        largest = screen->size() * screen->devicePixelRatio();
    }
    reading_ = true;
    QPointer<PreviewWindow> self(this);
    // The job gets its own copies of the path and the limit, because items_ can be replaced while
    // it runs. It looks into self only after the return to the main thread, where the window
    // lives.
    reader_.submit([self, read, path = *item.localPath, largest] {
        // Qualified, because the captured number called read hides the function of that name.
        Reading result = sorvel::app::read(path, largest);
        postToMain([self, read, result = std::move(result)] {
            if (!self || read != self->reads_) {
                return;
            }
            self->reading_ = false;
            if (result.shown == Shown::text) {
                self->shown_ = Shown::text;
                self->textView_->setPlainText(result.text);
                self->pages_->setCurrentWidget(self->textView_);
            } else if (result.shown == Shown::picture) {
                self->shown_ = Shown::picture;
                self->picture_ = result.picture;
                self->pages_->setCurrentWidget(self->pictureView_);
                self->updatePicture();
            }
        });
    });
}

void PreviewWindow::showFacts(const Item& item)
{
    shown_ = Shown::facts;
    const QIcon icon = IconProvider::shared().icon(item.item);
    factsIcon_->setPixmap(icon.pixmap(QSize(128, 128), devicePixelRatio()));
    factsName_->setText(QString::fromStdString(item.item.displayName(true)));
    QStringList details{FileListModel::kindText(item.item)};
    if (!item.item.isNavigable() && item.item.size) {
        details << FileListModel::sizeText(item.item);
    }
    if (item.item.modified) {
        details << L("Modified: %@", FileListModel::dateText(item.item.modified));
    }
    factsDetails_->setText(details.join(QLatin1Char('\n')));
    pages_->setCurrentWidget(factsPage_);
}

void PreviewWindow::updatePicture()
{
    if (picture_.isNull()) {
        return;
    }
    // Works in device pixels: a 720 × 500 label at a ratio of 2 has room for 1440 × 1000, so a
    // 3000 × 2000 picture becomes 1440 × 960. A smaller picture is not enlarged. Each fit starts
    // from picture_, so repeated resizing does not add up losses.
    const qreal ratio = devicePixelRatioF();
    const QSize room = pictureView_->size() * ratio;
    QImage fitted = picture_;
    if (picture_.width() > room.width() || picture_.height() > room.height()) {
        fitted = picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap shown = QPixmap::fromImage(fitted);
    // Without the ratio the label would lay out those 1440 pixels as 1440 logical ones, twice the
    // room it has.
    shown.setDevicePixelRatio(ratio);
    pictureView_->setPixmap(shown);
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePicture();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Reached through close() but not through hide(), so PanePreview::toggle() hides the window
    // without a call to previewClosed().
    if (controller_) {
        controller_->previewClosed();
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With no controller, or no view to take the key, it falls through to QWidget.
        if (controller_ && controller_->forwardKey(*event)) {
            return;
        }
        break;
    case Qt::Key_Space:
        // The keypad flag is ignored; Space with Shift, Ctrl or another modifier is left to
        // QWidget.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            close();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace sorvel::app
