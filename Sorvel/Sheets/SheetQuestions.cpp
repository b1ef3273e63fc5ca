/*
 * Passes each question on to the sheet or alert that shows it, on the top-level window of the
 * object the command named. The two sheets return a presentation, which becomes the function their
 * asker can call to take the question back. An alert gives its asker no such function.
 */
#include "Sorvel/Sheets/SheetQuestions.h"

#include <memory>
#include <utility>

#include "Sorvel/Sheets/AlertBox.h"
#include "Sorvel/Sheets/ConflictSheet.h"
#include "Sorvel/Sheets/ManifestSheet.h"
#include "Sorvel/Sheets/SheetPresenter.h"

namespace sorvel::app {

namespace {

OperationQuestions::Withdraw withdrawing(const std::shared_ptr<SheetPresentation>& presentation)
{
    if (!presentation) {
        return {};
    }
    // Holding the presentation weakly lets it go once it has ended. A call that comes after the
    // answer does nothing: the lock fails, or withdraw() sees the sheet finished.
    return [weak = std::weak_ptr<SheetPresentation>(presentation)] {
        if (auto shown = weak.lock()) {
            shown->withdraw();
        }
    };
}

} // namespace

SheetQuestions& SheetQuestions::shared()
{
    static SheetQuestions questions;
    return questions;
}

QWidget* SheetQuestions::windowOf(QObject* window)
{
    // Null and objects that aren't widgets both give null, so the sheet opens free-standing.
    auto* widget = qobject_cast<QWidget*>(window);
    return widget != nullptr ? widget->window() : nullptr;
}

OperationQuestions::Withdraw SheetQuestions::resolveConflicts(const std::vector<core::ConflictInfo>& conflicts,
                                                              QObject* window,
                                                              std::function<void(std::optional<Resolutions>)> answer)
{
    return withdrawing(ConflictSheet::resolve(conflicts, windowOf(window), std::move(answer)));
}

OperationQuestions::Withdraw SheetQuestions::confirmManifest(const core::DataLossManifest& manifest, QObject* window,
                                                             std::function<void(bool)> answer)
{
    return withdrawing(ManifestSheet::confirm(manifest, windowOf(window), std::move(answer)));
}

void SheetQuestions::ask(const Alert& alert, QObject* window, std::function<void(int response)> answer)
{
    AlertBox::open(alert, windowOf(window), std::move(answer));
}

} // namespace sorvel::app
