// What a pane shows in place of a folder it cannot list: what went wrong, why and what to do, with a
// Retry button and the remedies the explainer proposes; a remedy that grants access or connects the
// server again lists the folder once it succeeded. It follows the pane model's load problem and shows
// the full explanation once it has arrived, the quick one until then.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Sorvel/Explanations/ExplainedIssue.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace sorvel::app {

class PaneModel;

class PaneProblemView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 460;
    static constexpr int padding = 20;

    explicit PaneProblemView(PaneModel& model, QWidget* parent = nullptr);

    // The texts shown, for tests and accessibility: headline, explanation title, explanation, solution
    // line (empty without a suggestion), technical line; and the buttons' titles.
    QStringList shownTexts() const;
    QStringList buttonTitles() const;
    QPushButton* retryButton() const { return retry_; }

private:
    void update();
    void perform(const core::IssueAction& action);

    PaneModel& model_;
    std::optional<ExplainedIssue> shown_;
    QLabel* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* solution_ = nullptr;
    QLabel* technical_ = nullptr;
    QPushButton* retry_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace sorvel::app
