// The hops between worker threads and the main thread, where every operation record lives: posting
// work to the main thread's event loop, and a worker waiting for work done there.
#pragma once

#include <functional>

namespace sorvel::app {

bool isMainThread();

// Runs `work` on the main thread's next turn; from any thread, the main thread included. Dropped when
// there is no application object.
void postToMain(std::function<void()> work);

} // namespace sorvel::app
