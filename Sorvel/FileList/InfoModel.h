// What the Get Info window shows of one item: the item, read afresh when the window opens, and for a
// local folder the totals of everything inside it, counted off the UI thread. The texts of every row
// are made here, so the window only lays them out. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QObject>
#include <QString>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Local/FolderSizeCounter.h"

namespace sorvel::app {

class InfoModel : public QObject {
    Q_OBJECT

public:
    struct Row {
        QString label;
        QString value;
        // The "Tags" row draws each tag with its colour.
        std::vector<FinderTag> tags{};
    };
    struct Section {
        QString title;
        std::vector<Row> rows;
    };

    explicit InfoModel(FileItem item, QObject* parent = nullptr);
    ~InfoModel() override;

    const FileItem& item() const { return item_; }
    void setItem(FileItem item);
    const std::optional<core::FolderSizeCounter::Total>& folderTotal() const { return folderTotal_; }
    bool counting() const { return counting_; }

    // Reads the item afresh through its provider and, for a local folder, counts what it holds; each
    // result is applied when it arrives, and a failure leaves what was there.
    void load();
    // Cancels the refresh and the count.
    void stop();

    // A local folder (or the applications view) is counted; a server folder never.
    bool countsContent() const;
    QString kindText() const;
    // The size under the name in the window's header.
    std::optional<QString> shortSize() const;
    QString sizeText() const;
    QString modifiedText() const;
    std::vector<Section> sections() const;

signals:
    // The item, the total or the counting flag changed.
    void changed();

private:
    void setFolderTotal(std::optional<core::FolderSizeCounter::Total> total);
    void setCounting(bool counting);

    FileItem item_;
    std::optional<core::FolderSizeCounter::Total> folderTotal_;
    bool counting_ = false;
    std::vector<std::shared_ptr<std::stop_source>> tasks_;
};

} // namespace sorvel::app
