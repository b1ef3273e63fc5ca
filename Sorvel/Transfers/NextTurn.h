// One call of a piece of work on the next turn of the event loop, for any number of requests made in
// this turn: the views of the transfers window follow many change signals of their records with one
// redraw, and many measurements with one fit.
#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

namespace sorvel::app {

class NextTurn {
public:
    // `work` runs on `owner`'s thread while `owner` exists.
    NextTurn(QObject* owner, std::function<void()> work) : owner_(owner), work_(std::move(work)) {}

    void request()
    {
        if (pending_) {
            return;
        }
        pending_ = true;
        QTimer::singleShot(0, owner_, [this] {
            if (pending_) {
                pending_ = false;
                work_();
            }
        });
    }
    // The work ran by another way: a waiting call is dropped.
    void clear() { pending_ = false; }
    bool pending() const { return pending_; }

private:
    QObject* owner_;
    std::function<void()> work_;
    bool pending_ = false;
};

} // namespace sorvel::app
