// The data-loss sheet: what the chosen conflict answers would destroy at the destination, confirmed
// with "Continue Anyway" (which no key triggers) or refused with "Cancel" (Escape).
#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QString>
#include <QWidget>

#include "SorvelCore/Engine/Model/DataLossManifest.h"

class QListWidget;
class QPushButton;

namespace sorvel::app {

class SheetPresentation;

class ManifestView : public QWidget {
    Q_OBJECT

public:
    // The list's bounds: a single entry still gets the lower, many scroll within the upper.
    static constexpr int minimumListHeight = 140;
    static constexpr int maximumListHeight = 280;

    ManifestView(core::DataLossManifest manifest, std::function<void(bool)> finish, QWidget* parent = nullptr);

    // The second line of an entry's row.
    static QString describe(const core::DataLossEntry& entry);
    // The colour of an entry's symbol: red for a replaced folder or a newer file, else the warning colour.
    static QColor symbolColor(const core::DataLossEntry& entry);

    void cancel();
    void continueAnyway();

    QListWidget& list() const { return *list_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QPushButton& continueButton() const { return *continue_; }

private:
    const core::DataLossManifest manifest_;
    std::function<void(bool)> finish_;
    QListWidget* list_;
    QPushButton* cancel_;
    QPushButton* continue_;
};

namespace ManifestSheet {

// Main thread. `answer` gets true when the user continues anyway, false when they cancel or the sheet
// is ended from outside. An empty manifest is confirmed at once, without a sheet.
std::shared_ptr<SheetPresentation> confirm(const core::DataLossManifest& manifest, QWidget* window,
                                           std::function<void(bool)> answer);

} // namespace ManifestSheet

} // namespace sorvel::app
