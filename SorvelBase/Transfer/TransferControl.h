// The pause gate that every worker of one operation shares. Waiters leave a closed gate on resume,
// or at once when their task is cancelled. Two reasons close it, counted apart: the user's pause and
// the open blocking questions; the gate opens when neither holds it any more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace sorvel {

class TransferControl {
public:
    bool isPaused() const;
    // Effective resumes so far; a reader that saw another value knows a pause ended in between.
    std::int64_t generation() const;
    // Seconds spent paused, the current pause included.
    double pausedDuration() const;

    // The user's pause; also while questions hold the gate, so that their answer leaves it closed.
    void pause();
    // Opens the gate at once: the user's pause ends and so does the hold of the open questions, which
    // lets the operation run on while they wait. A question asked afterwards closes it again.
    void resume();
    // Ends only the user's pause: the gate opens now when no question holds it, else when the last
    // open question is answered.
    void endUserPause();

    // For tasks: returns when the gate is open; throws CancellationError when the task is or becomes
    // cancelled, whether or not the gate is closed.
    void waitIfPaused();

    // For threads that poll their own cancel predicate: waits while paused, looking at the predicate at
    // least every 0.1 s. True when the caller may go on, false when it reported cancellation. The
    // predicate runs under the gate's lock and must not touch this control.
    bool blockIfPaused(const std::function<bool()>& isCancelled);

    // A blocking question holds the gate closed while it waits. Overlapping questions share one pause,
    // which ends when the last of them is answered; a pause the user made before the first survives.
    void beginQuestion();
    void endQuestion();

private:
    static double uptimeSeconds();
    // Brings the gate in line with its reasons; true when it opened, and the caller, which holds the
    // lock, wakes the waiters after releasing it.
    bool settleLocked();

    mutable std::mutex mutex_;
    std::condition_variable_any condition_;
    bool paused_ = false;
    std::int64_t generation_ = 0;
    std::optional<double> pauseStart_;
    double accumulatedPause_ = 0;
    bool userPaused_ = false;
    int openQuestions_ = 0;
    // The open questions hold the gate; resume() lifts that hold until the next question.
    bool questionsHold_ = false;
};

} // namespace sorvel
