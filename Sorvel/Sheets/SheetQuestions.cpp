#include "Sorvel/Sheets/SheetQuestions.h"

#include <memory>
#include <utility>

#include <QMessageBox>
#include <QPushButton>

#include "Sorvel/Sheets/ConflictSheet.h"
#include "Sorvel/Sheets/ManifestSheet.h"
#include "Sorvel/Sheets/SheetPresenter.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

namespace {

OperationQuestions::Withdraw withdrawing(const std::shared_ptr<SheetPresentation>& presentation)
{
    if (!presentation) {
        return {};
    }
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
    auto* parent = windowOf(window);
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Sorvel"));
    box->setIcon(alert.style == Alert::Style::critical ? QMessageBox::Critical : QMessageBox::Warning);
    box->setText(alert.message);
    if (alert.informative) {
        box->setInformativeText(*alert.informative);
    }
    std::vector<QPushButton*> buttons;
    for (const auto& button : alert.buttons) {
        // Escape picks the one button of the reject role: the alert's Cancel.
        const auto role = button.destructive              ? QMessageBox::DestructiveRole
                          : button.title == L("Cancel") ? QMessageBox::RejectRole
                                                          : QMessageBox::AcceptRole;
        buttons.push_back(box->addButton(button.title, role));
    }
    if (!buttons.empty()) {
        box->setDefaultButton(buttons.front());
    }
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // The asker takes the first answer only; an alert that goes with its window answers "closed".
    auto reply = std::make_shared<std::function<void(int)>>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, reply] {
        int response = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) {
                response = Alert::firstButton + static_cast<int>(i);
            }
        }
        if (auto taken = std::exchange(*reply, {})) {
            taken(response);
        }
    });
    QObject::connect(box, &QObject::destroyed, [reply] {
        if (auto taken = std::exchange(*reply, {})) {
            taken(0);
        }
    });
    box->open();
}

} // namespace sorvel::app
