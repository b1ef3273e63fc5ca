/*
 * Builds a modal dialog for one secret and turns each way it can end into a single call of the
 * caller's callback. `ask` creates and opens the prompt, its `finished` signal leads to `answer`,
 * and its destruction is the fallback. Both take the callback out of the shared `done_` slot, so
 * whichever comes first leaves it empty for the other.
 */
#include "Sorvel/ServerDialogs/SecretPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Sorvel/Sheets/SheetStyle.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

SecretPrompt* SecretPrompt::ask(const SecretQuestion& question, std::function<void(std::optional<Result>)> done)
{
    auto* prompt = new SecretPrompt(question, std::move(done));
    prompt->open();
    prompt->field_->setFocus();
    return prompt;
}

SecretPrompt::SecretPrompt(const SecretQuestion& question, std::function<void(std::optional<Result>)> done)
    : done_(std::make_shared<std::function<void(std::optional<Result>)>>(std::move(done)))
{
    // The prompt deletes itself once closed, so whoever keeps the pointer from `ask` has to guard
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sorvel"));
    setWindowModality(Qt::ApplicationModal);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(16);
    auto* symbol = SheetStyle::symbolLabel({"dialog-password", "system-lock-screen"}, 48, QString(),
                                           palette().color(QPalette::WindowText), this);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    row->addLayout(column);

    auto* title = new QLabel(QString::fromStdString(question.title), this);
    title->setFont(SheetStyle::headline());
    title->setWordWrap(true);
    // The title can be text sent by a server (keyboard-interactive login), so markup in it must
    // show literally; the message below is treated the same way.
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    if (!question.message.empty()) {
        auto* message = new QLabel(QString::fromStdString(question.message), this);
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        column->addWidget(message);
    }

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("secret"));
    field_->setFixedWidth(fieldWidth);
    field_->setEchoMode(question.secure ? QLineEdit::Password : QLineEdit::Normal);
    column->addWidget(field_);
    if (question.rememberLabel) {
        remember_ = new QCheckBox(QString::fromStdString(*question.rememberLabel), this);
        remember_->setObjectName(QStringLiteral("remember"));
        remember_->setChecked(true);
        column->addWidget(remember_);
    }

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(L("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(L("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) {
            // Without a Remember box the answer says false.
            answer(Result{field_->text().toStdString(), remember_ != nullptr && remember_->isChecked()});
        } else {
            answer(std::nullopt);
        }
    });
    // Closed by the program or the window manager: cancelled.
    connect(this, &QObject::destroyed, [done = done_] {
        // `destroyed` is emitted from the QObject destructor, when the prompt's own members are
        // already gone, so the slot is reached through the captured shared pointer and not through
        // `this`.
        if (auto taken = std::exchange(*done, {})) {
            taken(std::nullopt);
        }
    });
    // Comes last because the size depends on which optional rows, message and Remember box, were
    // added.
    setFixedSize(sizeHint());
}

void SecretPrompt::answer(std::optional<Result> result)
{
    // The slot is emptied before the call, so a callback that leads back here finds nothing left
    // to call.
    if (auto taken = std::exchange(*done_, {})) {
        taken(std::move(result));
    }
    field_->clear();
}

} // namespace sorvel::app
