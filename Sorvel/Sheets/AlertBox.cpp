/*
 * Turns an Alert into a message box that opens without blocking and reports its outcome through a
 * callback. The finished and the destroyed signal share one callback slot; whichever comes first
 * empties it, so the answer is delivered once.
 */
#include "Sorvel/Sheets/AlertBox.h"

#include <memory>
#include <utility>
#include <vector>

#include <QMessageBox>
#include <QPushButton>

#include "Sorvel/State/Localization.h"

namespace sorvel::app::AlertBox {

QMessageBox* open(const Alert& alert, QWidget* parent, std::function<void(int response)> answer)
{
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
        // Kept in the alert's order, because the position here becomes the response, wherever the
        // platform's style places the button.
        buttons.push_back(box->addButton(button.title, role));
    }
    if (!buttons.empty()) {
        box->setDefaultButton(buttons.front());
    }
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // The asker takes the first answer only; an alert that goes with its window answers "closed".
    auto reply = std::make_shared<std::function<void(int)>>(std::move(answer));
    // The response comes from the clicked button: the second one gives Alert::firstButton + 1, and
    // no match leaves 0.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, reply] {
        int response = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) {
                response = Alert::firstButton + static_cast<int>(i);
            }
        }
        // Emptied before the call, so a box destroyed during the callback cannot answer again.
        if (auto taken = std::exchange(*reply, {})) {
            taken(response);
        }
    });
    // Captures the shared reply but not the box, whose QMessageBox part is already gone when
    // destroyed is emitted.
    QObject::connect(box, &QObject::destroyed, [reply] {
        if (auto taken = std::exchange(*reply, {})) {
            taken(0);
        }
    });
    box->open();
    return box;
}

} // namespace sorvel::app::AlertBox
