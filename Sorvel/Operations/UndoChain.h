// Undo and redo of one window. An undo step finishes later than the command that starts it (the file
// work runs off the main thread), which a stack of synchronous commands cannot express; so the window
// keeps this chain of asynchronous steps instead.
//
// An entry holds the UndoStep whose value is the record to revert, never the record itself, so an
// entry can be made before the step it refers to has finished. Choosing Undo pops the top entry and
// runs its handler while the chain is undoing; the handler registers the opposite entry at once, which
// therefore lands on the redo stack (and, while redoing, on the undo stack), and lets its step wait
// for the one before. Undo and Redo alternate without limit, and quick commands run strictly one after
// another. The operation centre's registerUndo and registerInverse make the entries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "SorvelCore/Engine/Model/UndoRecord.h"

namespace sorvel::app {

// A one-shot value on the main thread: the record the next Undo or Redo must revert, or none when the
// step that was to produce it failed. It never changes once set.
class UndoStep {
public:
    using Value = std::optional<core::UndoRecord>;

    static std::shared_ptr<UndoStep> pending();
    static std::shared_ptr<UndoStep> finished(Value value);

    bool isFinished() const { return value_.has_value(); }
    // Only once finished.
    const Value& value() const { return *value_; }

    // Main thread. A second resolution is ignored.
    void resolve(Value value);
    // Main thread. `then` runs on a later turn of the main thread once the step has finished, also when
    // it has already.
    void whenFinished(std::function<void(const Value&)> then);

private:
    void deliver(std::function<void(const Value&)> then);

    std::optional<Value> value_;
    std::vector<std::function<void(const Value&)>> waiting_;
};

class UndoChain : public QObject {
    Q_OBJECT

public:
    // Runs the reversal of an entry and returns the step that computes its inverse.
    using Handler = std::function<std::shared_ptr<UndoStep>()>;

    explicit UndoChain(QObject* parent = nullptr) : QObject(parent) {}

    // The entry lands on the undo stack, clearing the redo stack; while undoing it lands on the redo
    // stack, while redoing on the undo stack.
    void push(QString name, Handler handler);

    // At most this many entries on each stack, the oldest going first; 0 keeps every entry.
    void setLevelsOfUndo(std::size_t levels);
    std::size_t levelsOfUndo() const { return levels_; }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // Main thread. The step the reversal runs in; none with nothing to undo or redo.
    std::shared_ptr<UndoStep> undo();
    std::shared_ptr<UndoStep> redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The action names of the top entries, empty without one.
    QString undoActionName() const;
    QString redoActionName() const;
    // The menu items' titles: "Undo Copy", or "Undo" alone with nothing to undo.
    QString undoMenuTitle() const;
    QString redoMenuTitle() const;

    // Forgets every entry.
    void clear();

signals:
    // After every push, undo, redo or clear: the menu items read their titles again.
    void changed();

private:
    struct Entry {
        QString name;
        Handler handler;
    };

    std::shared_ptr<UndoStep> run(std::vector<Entry>& stack, bool& direction);
    void trim(std::vector<Entry>& stack) const;

    std::vector<Entry> undoStack_;
    std::vector<Entry> redoStack_;
    bool undoing_ = false;
    bool redoing_ = false;
    std::size_t levels_ = 0;
};

} // namespace sorvel::app
