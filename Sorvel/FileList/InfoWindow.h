// The Get Info window: everything the program knows about one item, read only, every value selectable.
// At most one window per item location; asking again brings it forward.
//
//     InfoWindowController::show(item);
#pragma once

#include <unordered_map>

#include <QWidget>

#include "SorvelBase/Model/FileItem.h"

class QVBoxLayout;

namespace sorvel::app {

class InfoModel;

class InfoWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 340;
    static constexpr int height = 560;

    using QWidget::show;
    // Opens or brings forward the window of the item.
    static InfoWindowController* show(const FileItem& item);
    // Reads the item at `location` off the main thread, then opens its window; nothing when it cannot be
    // read, or when `receiver` is gone by then.
    static void show(const FileLocation& location, QObject* receiver);
    // The open window of a location, if any.
    static InfoWindowController* window(const FileLocation& location);
    static std::size_t openCount();

    InfoModel* model() const { return model_; }
    const FileLocation& location() const { return location_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    InfoWindowController(const FileItem& item);
    ~InfoWindowController() override;
    void rebuild();
    void place();

    static std::unordered_map<FileLocation, InfoWindowController*>& open();

    InfoModel* model_ = nullptr;
    FileLocation location_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

} // namespace sorvel::app
