#include "Sorvel/Window/WindowSidebar.h"

#include <QStyle>

#include "Sorvel/State/AppStateStore.h"

namespace sorvel::app {

namespace {

constexpr int locationRole = Qt::UserRole + 1;

} // namespace

SidebarFactory defaultSidebarFactory()
{
    return [] { return std::make_unique<SidebarPlaceholder>(); };
}

SidebarPlaceholder::SidebarPlaceholder()
{
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) {
        if (onNavigate) {
            onNavigate(row->data(locationRole).value<FileLocation>());
        }
    });
    connect(&AppStateStore::shared(), &AppStateStore::stateChanged, this,
            &SidebarPlaceholder::reloadFavorites);
    reloadFavorites();
}

void SidebarPlaceholder::reloadFavorites()
{
    const auto& favorites = AppStateStore::shared().state().favorites;
    bool same = count() == static_cast<int>(favorites.size());
    for (int row = 0; same && row < count(); ++row) {
        same = item(row)->text() == QString::fromStdString(favorites[row].name) &&
               item(row)->data(locationRole).value<FileLocation>() == favorites[row].location;
    }
    if (same) {
        return;
    }
    clear();
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    for (const auto& favorite : favorites) {
        auto* row = new QListWidgetItem(folder, QString::fromStdString(favorite.name), this);
        row->setData(locationRole, QVariant::fromValue(favorite.location));
        row->setToolTip(QString::fromStdString(favorite.location.path()));
    }
}

} // namespace sorvel::app
