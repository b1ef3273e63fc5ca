// The threads of every connection (its socket's reader and writer, its background tasks), kept for the
// whole process until the end of main: that end closes every socket still open, cancels every
// background task and joins their threads before the process destroys the statics they may use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel::ssh::ConnectionThreads {

// Starts `body` on a connection thread named `name`; null, with nothing started, once the end of
// main has begun. Throws the kit's thread-start failure when no thread can be started.
[[nodiscard]] std::shared_ptr<ProcessThreads::Completion> launch(const char* name, std::function<void()> body);

// What the end of main closes: `close` is called at most once, from the thread that ends main, while
// `owner` is still alive; the registration goes with `owner`.
void keepClosable(std::weak_ptr<void> owner, std::function<void()> close);
// What the end of main cancels, until `forgetCancellable` with the key this returns.
std::uint64_t keepCancellable(std::stop_source source);
void forgetCancellable(std::uint64_t key);

} // namespace sorvel::ssh::ConnectionThreads
