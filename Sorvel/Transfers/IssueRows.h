// The rows of the problem list: IssueRow for one problem, IssueGroupRow for like problems of one
// folder folded together. A row shows the problem's shown explanation (the full one once it has
// arrived), its solution and its remedies, and dims once a retry has taken the problem up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "Sorvel/Transfers/IssueGroup.h"

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace sorvel::app {

class ElidedLabel;
class IssueActionButtons;
class OperationRecord;

// The name and folder texts of a problem row.
namespace IssueRowText {
// The folder a group row names: the last component of its folder, "/" for the root (or when empty).
std::string folderName(const std::string& sourcePath);
} // namespace IssueRowText

// What rows have in common: the inset, the divider below, and the dimming once retried.
class ProblemRow : public QWidget {
    Q_OBJECT

public:
    explicit ProblemRow(QWidget* parent);
    virtual const QUuid& rowID() const = 0;
    bool dimmed() const { return dimmed_; }

protected:
    void setDimmed(bool dimmed);
    void paintEvent(QPaintEvent* event) override;

    QVBoxLayout* lines_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* retried_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* suggestion_ = nullptr;
    IssueActionButtons* actions_ = nullptr;

private:
    QGraphicsOpacityEffect* opacity_ = nullptr;
    bool dimmed_ = false;
};

class IssueRow : public ProblemRow {
    Q_OBJECT

public:
    IssueRow(ExplainedIssue problem, OperationRecord* record, QWidget* parent = nullptr);
    void set(const ExplainedIssue& problem, OperationRecord* record);
    const QUuid& rowID() const override { return problem_.id(); }
    const ExplainedIssue& problem() const { return problem_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* titleLabel() const { return title_; }
    IssueActionButtons* actionButtons() const { return actions_; }

private:
    void refreshContent();

    ExplainedIssue problem_;
    QPointer<OperationRecord> record_;
    QLabel* technical_ = nullptr;
};

class IssueGroupRow : public ProblemRow {
    Q_OBJECT

public:
    static constexpr std::size_t nameLimit = 100;

    IssueGroupRow(const IssueGroup& group, OperationRecord* record, QWidget* parent = nullptr);
    // The group of these positions of `issues`, ascending; the list passes its grouper's groups.
    IssueGroupRow(const std::vector<ExplainedIssue>& issues, const std::vector<std::size_t>& members,
                  OperationRecord* record, QWidget* parent = nullptr);
    void set(const std::vector<ExplainedIssue>& issues, const std::vector<std::size_t>& members,
             OperationRecord* record);
    const QUuid& rowID() const override { return first_->id(); }

    bool showsItems() const { return showsItems_; }
    void setShowsItems(bool shows);
    std::size_t memberCount() const { return count_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* retriedLabel() const { return retried_; }
    QToolButton* itemsButton() const { return itemsButton_; }
    IssueActionButtons* actionButtons() const { return actions_; }
    // The member lines shown, and the overflow line (hidden when every name shows).
    std::vector<QLabel*> memberLines() const;
    QLabel* overflowLine() const { return overflow_; }

private:
    void build();
    void refreshContent();
    void refreshItems();

    std::optional<ExplainedIssue> first_;
    // The first members' identifiers and names, as many as are listed.
    std::vector<std::pair<QUuid, std::string>> names_;
    std::size_t count_ = 0;
    bool anyFatal_ = false;
    bool allRetried_ = false;
    bool showsItems_ = false;
    QPointer<OperationRecord> record_;
    QToolButton* itemsButton_ = nullptr;
    QWidget* items_ = nullptr;
    QVBoxLayout* itemsLayout_ = nullptr;
    QLabel* overflow_ = nullptr;
    std::vector<QLabel*> memberLines_;
    bool itemsBuilt_ = false;
};

} // namespace sorvel::app
