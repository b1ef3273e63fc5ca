/*
 * Opens one dialog per question, passes the caller's callback on to it, and returns a function
 * that withdraws the question by rejecting that dialog.
 */
#include "Sorvel/ServerDialogs/ServerPromptDialogs.h"

#include <QMessageBox>
#include <QPointer>

#include "Sorvel/ServerDialogs/SecretPrompt.h"
#include "Sorvel/Sheets/AlertBox.h"

namespace sorvel::app {

namespace {

// Closing the dialog answers its question as cancelled.
template <typename Dialog> ServerPrompts::Withdraw closing(Dialog* dialog)
{
    // The pointer turns null when the dialog is deleted, as a secret prompt is after closing, so
    // withdrawing an already answered question does nothing.
    return [guard = QPointer<Dialog>(dialog)] {
        if (guard) {
            guard->reject();
        }
    };
}

} // namespace

ServerPromptDialogs& ServerPromptDialogs::shared()
{
    static ServerPromptDialogs dialogs;
    return dialogs;
}

ServerPrompts::Withdraw ServerPromptDialogs::askSecret(const SecretQuestion& question,
                                                       std::function<void(std::optional<SecretAnswer>)> answer)
{
    return closing(SecretPrompt::ask(question, std::move(answer)));
}

ServerPrompts::Withdraw ServerPromptDialogs::askAlert(const Alert& alert, std::function<void(int response)> answer)
{
    return closing(AlertBox::open(alert, nullptr, std::move(answer)));
}

} // namespace sorvel::app
