// The preview window: one for the whole program, shown for the selection of the pane that opened it.
// It shows one item at a time, with buttons to step through several: a picture fitted into the
// window, the beginning of a text file (its first MiB), or else the item's icon, name, kind, size and
// modification date. Pictures and texts are read off the UI thread. The arrow keys go on moving the
// pane's selection; Space closes the window, as Escape and the close keys do, and the pane it shows
// for takes the keyboard back.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Sorvel/FileList/BackgroundQueue.h"
#include "SorvelBase/Model/FileItem.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace sorvel::app {

class PanePreview;

class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    // The beginning of a text file that is shown.
    static constexpr qint64 textLimit = 1024 * 1024;

    struct Item {
        FileItem item;
        // Where the file can be read here: the item itself, or a local copy of a server file; none when
        // only its facts can be shown.
        std::optional<std::string> localPath;
        bool operator==(const Item&) const = default;
    };
    enum class Shown { nothing, picture, text, facts };

    static PreviewWindow& shared();
    // Whether the window has been made yet; nothing else makes it.
    static bool exists();

    // The pane preview the window shows for, or none.
    PanePreview* controller() const;
    void setController(PanePreview* controller);

    // Replaces what the window shows and shows the first item.
    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);

    // What the window shows now, once the reading in the background arrived.
    Shown shown() const { return shown_; }
    QString titleText() const;
    QString shownText() const;
    QSize pictureSize() const;
    QStringList factLines() const;
    // Whether a picture or text is still being read.
    bool isReading() const { return reading_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PreviewWindow();
    void showCurrent();
    void showFacts(const Item& item);
    void updatePicture();

    QPointer<PanePreview> controller_;
    std::vector<Item> items_;
    int current_ = 0;
    Shown shown_ = Shown::nothing;
    bool reading_ = false;
    unsigned reads_ = 0;
    QImage picture_;
    QLabel* title_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* pictureView_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QWidget* factsPage_ = nullptr;
    QLabel* factsIcon_ = nullptr;
    QLabel* factsName_ = nullptr;
    QLabel* factsDetails_ = nullptr;
    BackgroundQueue reader_{1};
};

} // namespace sorvel::app
