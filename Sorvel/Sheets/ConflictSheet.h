// The conflict sheet: the name conflicts of a copy or move, one at a time, each answered with one of
// the resolutions it allows, optionally for all that remain. The answers come back as a map from the
// incoming item's location, or as nothing when the user stopped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QFrame>
#include <QString>
#include <QWidget>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Model/OperationPlan.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace sorvel::app {

class SheetPresentation;

// The card of one item: its title with an optional badge, its icon, name, size and date.
class ItemCard : public QFrame {
    Q_OBJECT

public:
    explicit ItemCard(QWidget* parent = nullptr);
    void show(const QString& title, const FileItem& item, const std::optional<QString>& highlight);

    QString title() const;
    // The badge's text; none when the card carries no badge.
    std::optional<QString> highlight() const;
    QString nameText() const;
    QString sizeText() const;
    QString dateText() const;

    // The size line: the size when known, "Folder" for a folder, else "—".
    static QString sizeLine(const FileItem& item);
    // The date line: the modification date in the locale's abbreviated date and short time, else "—".
    static QString dateLine(const FileItem& item);

private:
    QLabel* title_;
    QLabel* badge_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* size_;
    QLabel* date_;
};

class ConflictView : public QWidget {
    Q_OBJECT

public:
    using Resolutions = std::unordered_map<FileLocation, ConflictResolution>;
    using Finish = std::function<void(std::optional<Resolutions>)>;

    // `conflicts` is never empty.
    ConflictView(std::vector<core::ConflictInfo> conflicts, Finish finish, QWidget* parent = nullptr);

    // The action of every resolution button.
    void choose(ConflictResolution resolution);
    // The action of "Stop" (and Escape): the answers so far are dropped.
    void stop();

    // What the view shows, for tests and for the window around it.
    int index() const { return index_; }
    QString headline() const;
    QString counter() const;
    const ItemCard& existingCard() const { return *existing_; }
    const ItemCard& incomingCard() const { return *incoming_; }
    bool showsNewerWarning() const;
    // The apply-to-all toggle; hidden at the last conflict.
    QCheckBox& applyToAll() const { return *applyToAll_; }
    QPushButton& stopButton() const { return *stop_; }
    // The button of a resolution; hidden when the shown conflict does not allow it.
    QPushButton& button(ConflictResolution resolution) const;
    // The visible buttons' texts, left to right.
    QStringList buttonTexts() const;

    // The answers when `resolution` is chosen with apply-to-all at conflict `from`: the resolution
    // where a conflict allows it, Replace for Merge where it does not, the resolution otherwise.
    static Resolutions applyToRemaining(const std::vector<core::ConflictInfo>& conflicts, std::size_t from,
                                        ConflictResolution resolution);

private:
    void refresh();

    const std::vector<core::ConflictInfo> conflicts_;
    Finish finish_;
    int index_ = 0;
    Resolutions chosen_;

    QLabel* headline_;
    QLabel* counter_;
    ItemCard* existing_;
    ItemCard* incoming_;
    QWidget* warning_;
    QCheckBox* applyToAll_;
    QPushButton* stop_;
    std::unordered_map<ConflictResolution, QPushButton*> buttons_;
};

namespace ConflictSheet {

// Main thread. Asks on the window (a free-standing sheet without one); `answer` gets one resolution per
// conflict, or none when the user stopped or the sheet was ended from outside. An empty list is
// answered with an empty map at once, without a sheet.
std::shared_ptr<SheetPresentation> resolve(const std::vector<core::ConflictInfo>& conflicts, QWidget* window,
                                           std::function<void(std::optional<ConflictView::Resolutions>)> answer);

} // namespace ConflictSheet

} // namespace sorvel::app
