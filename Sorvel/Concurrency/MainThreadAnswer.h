// A worker waiting for the user's answer to a question shown on the main thread: the conflict and
// manifest sheets of an operation, the host-key and secret prompts of a connection.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "Sorvel/Concurrency/MainThread.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"

namespace sorvel::app {

// An answer that reaches its receiver once, however often a dialog calls it. Any thread.
template <typename... Args> std::function<void(Args...)> answeredOnce(std::function<void(Args...)> answer)
{
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [used, answer = std::move(answer)](Args... args) {
        if (!used->exchange(true)) {
            answer(std::move(args)...);
        }
    };
}

// From a worker: runs `ask` on the main thread and waits for the answer it passes on. `ask` shows the
// question, takes the function to answer with, and returns the function that takes the question back
// (empty when there is nothing to take back). A waiter that is cancelled takes its question back and
// throws the cancellation error; being posted after the question, the withdrawal always finds it asked.
template <typename T, typename Ask> T awaitMainThreadAnswer(Ask ask)
{
    Promise<T> promise;
    auto future = promise.future();
    // Main thread only.
    auto withdraw = std::make_shared<std::function<void()>>();
    postToMain([ask = std::move(ask), promise, withdraw]() mutable {
        *withdraw = ask(std::function<void(T)>([promise](T value) mutable { promise.setValue(std::move(value)); }));
    });
    try {
        return future.get();
    } catch (const CancellationError&) {
        postToMain([withdraw] {
            if (auto taken = std::exchange(*withdraw, {})) {
                taken();
            }
        });
        throw;
    }
}

} // namespace sorvel::app
