// The rows of the file list as a tree model over the pane model: the pane's own items at the top level,
// the children of unfolded folders below them, six columns of text. It keeps the listings it shows
// until it has told the view what changed, and tells it in the row ranges the pane model worked out
// (removed, then inserted, then changed), so that the view keeps its scroll position, its selection
// and its unfolded rows across a reload. A change of order, which ranges cannot say, resets the model.
//
// Rows hold no objects of their own: an index's internal pointer is the FolderRows of the folder it
// lies in, and its data are read from that folder's listing.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QAbstractItemModel>
#include <QItemSelection>

#include "Sorvel/FileList/FileListColumn.h"
#include "Sorvel/Panes/ItemChanges.h"
#include "Sorvel/Panes/PaneFilter.h"
#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

class PaneModel;

class FileListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // What a sync did besides moving rows: whether it reset the model, and the folders whose
    // children it took away (the view folds them).
    struct SyncResult {
        bool reset = false;
        std::vector<FileLocation> folded;
    };

    // More scattered changes than this are told as one change of layout.
    static constexpr std::size_t maxRangesPerSync = 512;

    explicit FileListModel(PaneModel& pane, QObject* parent = nullptr);
    ~FileListModel() override;

    // Brings every row in line with the pane's items and the children of its unfolded folders.
    SyncResult sync();
    // The same for the children of one folder the list shows; nothing for a folder it does not show.
    SyncResult syncFolder(const FileLocation& folder);

    const FileItem* item(const QModelIndex& index) const;
    // The index (in the name column) of the row of a location; invalid when the list does not show it.
    QModelIndex indexOf(const FileLocation& location) const;
    // Every row in outline order (a folder's children right after it), while `visit` answers true.
    void forEachRow(const std::function<bool(const QModelIndex&, const FileItem&)>& visit) const;
    // Whether `a` comes before `b` in outline order.
    static bool precedes(const QModelIndex& a, const QModelIndex& b);
    std::size_t rowTotal() const;
    // Every row, as one range of whole rows for each folder that has any.
    QItemSelection allRows() const;

    // The texts of the cells, as the list shows them.
    static QString kindText(const FileItem& item);
    // A kind description as the views show it: the type comments of shared-mime-info begin in lower
    // case ("plain text document"), beside the list's own capitalised "Folder" and "Document".
    static QString kindDescriptionText(const std::string& description);
    static QString sizeText(const FileItem& item);
    static QString dateText(const std::optional<Date>& date);
    static QString originText(const FileItem& item);
    static QString originToolTip(const FileItem& item);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct FolderRows;

    const FolderRows* folderOf(const QModelIndex& index) const;
    QModelIndex indexOfFolder(const FolderRows& rows) const;
    int rowInParent(const FolderRows& rows) const;
    // Brings `rows` to `listing` by the pane's ranges; false when they do not lead there from what
    // the rows show (a new order, or a change the list did not see).
    bool applyChanges(FolderRows& rows, ItemList listing, const ItemChanges* changes);
    // The same for changes too scattered for row signals: one change of layout.
    void moveRows(FolderRows& rows, ItemList listing, const ItemChanges& changes);
    // Takes out the unfolded folders among rows [first, first + count).
    std::vector<std::unique_ptr<FolderRows>> takeChildren(FolderRows& rows, std::size_t first, std::size_t count);
    void dropChildren(std::vector<std::unique_ptr<FolderRows>>& gone);
    void replaceRows(FolderRows& rows, ItemList listing);
    void syncUnfolded(FolderRows& rows, SyncResult& result);
    // Makes rows for the unfolded folders among `rows` that have none yet, telling the view when
    // `announce`; answers the new ones.
    std::vector<FolderRows*> addUnfolded(FolderRows& rows, bool announce);
    void removeUnfolded(FolderRows& rows, const FileLocation& folder, SyncResult& result);
    void fill(FolderRows& rows, ItemList listing);
    void forget(FolderRows& rows);
    void resetAll(SyncResult& result);
    void rowsChanged(FolderRows& rows, const std::vector<ItemRange>& changed);
    bool forEachRowIn(const FolderRows& rows,
                      const std::function<bool(const QModelIndex&, const FileItem&)>& visit) const;

    PaneModel& pane_;
    std::unique_ptr<FolderRows> root_;
    // Every FolderRows below the root by its folder.
    std::unordered_map<FileLocation, FolderRows*> unfolded_;
};

} // namespace sorvel::app
