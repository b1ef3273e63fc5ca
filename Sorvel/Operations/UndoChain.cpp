/*
 * Runs undo and redo as steps whose results arrive later. undo() and redo() both go through run,
 * which pops the top entry, raises the flag of its direction and calls the handler; push reads the
 * same flag to pick the stack. The flag is up only while the handler itself runs, so a handler has
 * to push its opposite entry before it returns. The step it returns is settled by resolve, which
 * posts the value to everyone who waited.
 */
#include "Sorvel/Operations/UndoChain.h"

#include "Sorvel/Concurrency/MainThread.h"
#include "Sorvel/State/Localization.h"

namespace sorvel::app {

std::shared_ptr<UndoStep> UndoStep::pending()
{
    return std::make_shared<UndoStep>();
}

std::shared_ptr<UndoStep> UndoStep::finished(Value value)
{
    auto step = pending();
    step->resolve(std::move(value));
    return step;
}

void UndoStep::resolve(Value value)
{
    if (value_) {
        return;
    }
    value_ = std::move(value);
    // The value is set first and the list taken out before delivery; clear() then puts the
    // moved-from vector into a defined empty state.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& then : waiting) {
        deliver(std::move(then));
    }
}

void UndoStep::whenFinished(std::function<void(const Value&)> then)
{
    if (value_) {
        deliver(std::move(then));
        return;
    }
    waiting_.push_back(std::move(then));
}

void UndoStep::deliver(std::function<void(const Value&)> then)
{
    // The posted call carries its own copy of the value, so it doesn't need the step to be alive
    // when it runs.
    postToMain([then = std::move(then), value = *value_] { then(value); });
}

void UndoChain::push(QString name, Handler handler)
{
    Entry entry{std::move(name), std::move(handler)};
    if (undoing_) {
        redoStack_.push_back(std::move(entry));
        trim(redoStack_);
    } else if (redoing_) {
        undoStack_.push_back(std::move(entry));
        trim(undoStack_);
    } else {
        undoStack_.push_back(std::move(entry));
        trim(undoStack_);
        redoStack_.clear();
    }
    emit changed();
}

void UndoChain::setLevelsOfUndo(std::size_t levels)
{
    levels_ = levels;
    trim(undoStack_);
    trim(redoStack_);
    emit changed();
}

void UndoChain::trim(std::vector<Entry>& stack) const
{
    // Each entry holds the step it reverts and nothing of older entries, so the oldest go without harm.
    if (levels_ > 0 && stack.size() > levels_) {
        // The newest entry is at the back, so the surplus leaves from the front: with levels_ 3
        // and five entries, 5 - 3 = 2 are erased.
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - levels_));
    }
}

std::shared_ptr<UndoStep> UndoChain::run(std::vector<Entry>& stack, bool& direction)
{
    // A handler that calls undo or redo itself gets null here, so the two flags are never up
    // together.
    if (stack.empty() || undoing_ || redoing_) {
        return nullptr;
    }
    Entry entry = std::move(stack.back());
    stack.pop_back();
    direction = true;
    std::shared_ptr<UndoStep> step;
    try {
        step = entry.handler();
    } catch (...) {
        // The entry is already popped, so a handler that throws loses it. The flag must still
        // drop, or run would refuse each later undo and redo.
        direction = false;
        emit changed();
        throw;
    }
    direction = false;
    emit changed();
    return step;
}

std::shared_ptr<UndoStep> UndoChain::undo()
{
    return run(undoStack_, undoing_);
}

std::shared_ptr<UndoStep> UndoChain::redo()
{
    return run(redoStack_, redoing_);
}

QString UndoChain::undoActionName() const
{
    return undoStack_.empty() ? QString() : undoStack_.back().name;
}

QString UndoChain::redoActionName() const
{
    return redoStack_.empty() ? QString() : redoStack_.back().name;
}

QString UndoChain::undoMenuTitle() const
{
    return undoStack_.empty() ? L("Undo") : L("Undo %@", undoActionName());
}

QString UndoChain::redoMenuTitle() const
{
    return redoStack_.empty() ? L("Redo") : L("Redo %@", redoActionName());
}

void UndoChain::clear()
{
    undoStack_.clear();
    redoStack_.clear();
    emit changed();
}

} // namespace sorvel::app
