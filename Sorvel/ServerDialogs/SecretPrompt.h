// The small dialog that asks for one secret: a title, a message, a 280-pixel field (hidden unless the
// server's prompt echoes) and an optional Remember box, ticked when it opens; OK (the default, Return)
// and Cancel (Escape). Application-modal, opened without a loop of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>

#include "Sorvel/Servers/ServerPrompts.h"

class QCheckBox;
class QLineEdit;

namespace sorvel::app {

class SecretPrompt : public QDialog {
    Q_OBJECT

public:
    using Result = SecretAnswer;

    static constexpr int fieldWidth = 280;

    // Opens the prompt; `done` gets the answer once (none: cancelled or closed). Main thread.
    static SecretPrompt* ask(const SecretQuestion& question, std::function<void(std::optional<Result>)> done);

    QLineEdit* field() const { return field_; }
    // None without a remember label.
    QCheckBox* rememberBox() const { return remember_; }

private:
    SecretPrompt(const SecretQuestion& question, std::function<void(std::optional<Result>)> done);
    void answer(std::optional<Result> result);

    QLineEdit* field_ = nullptr;
    QCheckBox* remember_ = nullptr;
    // Shared with the end of the dialog, which answers a prompt closed without an answer.
    std::shared_ptr<std::function<void(std::optional<Result>)>> done_;
};

} // namespace sorvel::app
