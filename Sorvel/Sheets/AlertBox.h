// An alert as the user sees it: a message box with the alert's texts, style and buttons, the first
// button the default and a Cancel button answering Escape. Window-modal on a window, application-modal
// without one; opened, never run in a loop of its own.
#pragma once

#include <functional>

#include "Sorvel/Operations/OperationQuestions.h"

class QMessageBox;
class QWidget;

namespace sorvel::app::AlertBox {

// Opens the alert. `answer` is called once: the response of the button chosen, or 0 when the box
// ended otherwise (closed by the window manager, deleted with its window). The box deletes itself
// when it closes.
QMessageBox* open(const Alert& alert, QWidget* parent, std::function<void(int response)> answer);

} // namespace sorvel::app::AlertBox
