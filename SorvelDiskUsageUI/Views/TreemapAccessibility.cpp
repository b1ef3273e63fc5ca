/*
 * Gives Qt an accessible tree for a canvas that paints its tiles itself and has no widget for
 * each. Qt calls the factory for the canvas and gets a TreemapContainer, which makes a TileButton
 * for a top-level tile when that child is first asked for. A button holds the tile's id and looks
 * the tile up on each call, so it survives a new layout. A press goes to the view model's
 * clickTile.
 */
#include "SorvelDiskUsageUI/Views/TreemapAccessibility.h"

#include <map>

#include <QAccessibleWidget>
#include <QPointer>

#include "SorvelBase/Format/Format.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Views/DiskUsageStyle.h"
#include "SorvelDiskUsageUI/Views/TreemapPaneView.h"

namespace sorvel::diskusage {

namespace {

// The order of the tiles is the order of the container's children. The pointers do not own the
// tiles, so callers use them at once and keep only ids.
std::vector<const TreemapTileModel*> topTiles(TreemapCanvas& canvas)
{
    std::vector<const TreemapTileModel*> top;
    for (const auto& tile : canvas.tiles()) {
        if (tile.depth == 1) {
            top.push_back(&tile);
        }
    }
    return top;
}

class TileButton : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TileButton(TreemapCanvas* canvas, RowID id) : canvas_(canvas), id_(id) {}

    // A button turns invalid when the canvas is destroyed or no top-level tile has its id any
    // more.
    bool isValid() const override { return !canvas_.isNull() && current() != nullptr; }
    // No QObject stands behind a tile, which is why the container registers each button by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(canvas_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const TreemapTileModel* tile = current();
        // Only the name has a text; a button whose tile is gone reads as empty.
        return t == QAccessible::Name && tile != nullptr ? TreemapAccessibility::text(*tile) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const TreemapTileModel* tile = current();
        if (tile == nullptr) {
            return {};
        }
        // Rounded outwards to cover the whole tile, then moved to screen coordinates. A tile at
        // 10.4, 5.6 of 20 by 10 becomes 10, 5 of 21 by 11.
        const QRect local = TreemapDrawing::rect(tile->rect).toAlignedRect();
        return QRect(canvas_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // With two base classes the action part may lie at another address than this, so the cast
        // has to come before the pointer becomes void.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // A press can arrive after the tile has gone; it is then dropped.
        if (name == pressAction() && isValid()) {
            canvas_->model().clickTile(id_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const TreemapTileModel* current() const
    {
        if (canvas_.isNull()) {
            return nullptr;
        }
        for (const auto* tile : topTiles(*canvas_)) {
            if (tile->id == id_) {
                return tile;
            }
        }
        return nullptr;
    }

    QPointer<TreemapCanvas> canvas_;
    RowID id_;
};

class TreemapContainer : public QAccessibleWidget {
public:
    explicit TreemapContainer(TreemapCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::Grouping) {}
    ~TreemapContainer() override
    {
        // Registered interfaces belong to Qt's cache, so they are removed through it and not
        // deleted directly.
        for (const auto& [key, id] : buttons_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return static_cast<int>(topTiles(canvas()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto top = topTiles(canvas());
        if (index < 0 || index >= static_cast<int>(top.size())) {
            return nullptr;
        }
        const RowID id = top[static_cast<std::size_t>(index)]->id;
        // The kind is part of the key, so rows of different kinds with the same node value get
        // separate buttons.
        const auto key = std::make_pair(static_cast<int>(id.kind), id.node.raw);
        auto it = buttons_.find(key);
        if (it == buttons_.end()) {
            // Registering hands the button over to Qt and returns an id; the same tile then gets
            // the same button on later calls.
            it = buttons_.emplace(key, QAccessible::registerAccessibleInterface(new TileButton(&canvas(), id))).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because child() returns the same button for the same tile. The
        // search may create buttons on its way.
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? DiskUsageStyle::text(DiskUsageUILocalization::string("treemap.accessibility"))
                                      : QAccessibleWidget::text(t);
    }

private:
    // The cast holds because the factory makes this container only for a TreemapCanvas.
    TreemapCanvas& canvas() const { return *static_cast<TreemapCanvas*>(widget()); }

    // Mutable because Qt declares child() const while it fills this map. Entries stay until the
    // container is destroyed, so a tile that comes back finds its old button.
    mutable std::map<std::pair<int, std::int32_t>, QAccessible::Id> buttons_;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // This must equal the class name in Qt's meta-object, namespace included; after a rename the
    // canvas would silently lose its tile buttons. Returning null leaves other classes to other
    // factories.
    if (className == QLatin1String("sorvel::diskusage::TreemapCanvas") && object != nullptr && object->isWidgetType()) {
        return new TreemapContainer(static_cast<TreemapCanvas*>(object));
    }
    return nullptr;
}

} // namespace

void TreemapAccessibility::install()
{
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

QString TreemapAccessibility::text(const TreemapTileModel& tile)
{
    // Uses the same format as the outline's rows, so a tile and its row are read out alike, apart
    // from the growth.
    return DiskUsageStyle::text(DiskUsageUILocalization::format(
        "a11y.row", {tile.name, Format::bytes(tile.bytes), Format::percent(tile.fraction, 1)}));
}

} // namespace sorvel::diskusage
