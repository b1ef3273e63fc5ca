// One finding of a write diagnosis as the diagnostic window lists it: the picture of its severity, its
// title, its detail, the suggestion when it has one, and the button of its fix when the fix can be
// carried out here.
#pragma once

#include <functional>

#include <QWidget>

#include "SorvelCore/Explainer/DiagnosticFinding.h"

class QPushButton;

namespace sorvel::app {

class FindingRow : public QWidget {
    Q_OBJECT

public:
    using Apply = std::function<void(const core::DiagnosticFix&)>;

    // Without `offersQuit` a finding's quit fix gets no button (nothing could ask before quitting).
    FindingRow(core::DiagnosticFinding finding, Apply apply, bool offersQuit = true, QWidget* parent = nullptr);

    // The title of a fix's button.
    static QString fixTitle(const core::DiagnosticFix& fix);
    // Whether a fix does anything on this system: folder grants and privacy settings do not exist here.
    static bool canApply(const core::DiagnosticFix& fix);

    const core::DiagnosticFinding& finding() const { return finding_; }
    // Title, detail and suggestion (when there is one), as shown.
    QStringList shownTexts() const;
    // The fix's button; none when the finding offers no fix that can be carried out.
    QPushButton* fixButton() const { return fixButton_; }

private:
    core::DiagnosticFinding finding_;
    Apply apply_;
    QStringList texts_;
    QPushButton* fixButton_ = nullptr;
};

} // namespace sorvel::app
