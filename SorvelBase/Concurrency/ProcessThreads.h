// Threads that no object of the program joins (a connection's socket reader and writer, its background
// tasks, the shared pool's workers) are kept here instead of being detached, so that the end of `main`
// can make every one of them end and join it before the process destroys its statics. A thread that
// outlived main would run into destroyed statics (Qt's locale data, the logger, function-local statics).
//
// Every main of a program that may start such threads returns through `finish`. It ends the kept threads
// stage by stage: first the connections and the work that waits on them (their sockets are closed, their
// tasks and the operations and network requests kept with them cancelled), then the pool's workers and
// the watches and queues that live for the whole run, then the logger's queue. Each stage runs the steps
// registered for it, then waits for the threads of that stage and joins them.
#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvel::ProcessThreads {

enum class Stage { connections, workers, logging };

// How long `finish` waits for the threads of one stage once its steps have run.
constexpr std::chrono::seconds stageLimit{20};

// The end of one kept thread's body, for an owner that must know its thread is done with it (the
// registry still joins the thread itself).
class Completion {
public:
    // Returns once the body has returned and what it held is gone.
    void wait();
    // Whether the calling thread is the kept thread (which cannot wait for itself).
    bool isCurrentThread() const { return std::this_thread::get_id() == id_; }

private:
    friend struct CompletionAccess;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread::id id_;
};

// Starts `body` on a thread kept here until it ends; `name` tells it apart in the report of threads
// that would not end. Null, with nothing started, once the end of `stage` has begun: no thread is
// started that the end would not wait for. Throws the kit's thread-start failure when no thread can be
// started.
[[nodiscard]] std::shared_ptr<Completion> launch(Stage stage, std::string name, std::function<void()> body);
// The kit's thread-start failure (ECANCELED) for a caller that cannot go on without the thread `launch`
// refused because the end of main has begun.
[[noreturn]] void throwRefused();

// Registers what makes the threads of `stage` end (closing sockets, waking idle workers); `finish` runs
// it once, in the order of registration. Never throws out of `finish`: a step that throws is skipped.
void onEnd(Stage stage, std::function<void()> step);
// The same for as long as `owner` lives: the step is skipped once the owner is gone, and held while it
// runs; the steps of owners gone are dropped as others are registered, so an object made and
// destroyed many times (a queue, a task, a watch) leaves nothing behind.
void onEnd(Stage stage, std::weak_ptr<void> owner, std::function<void()> step);

// Kept threads whose body has not returned yet.
std::size_t running();

// Ends every kept thread as above and joins it. Returns the names of the threads that did not end
// within `limit` of their stage's steps (which stay running, unjoined), or nothing.
std::vector<std::string> endAll(std::chrono::milliseconds limit = stageLimit);

// What a main returns through: `endAll`, then `status`. When a thread would not end, its name is written
// to standard error and the process ends at once with `status` (or 1 when `failOnStuck` and `status` is
// 0), output flushed, without running the destructors of statics the thread may still use.
int finish(int status, bool failOnStuck = false, std::chrono::milliseconds limit = stageLimit);

// For a main whose returns are many: declared first in it, it does what `finish` does once main's other
// locals are gone, a thread that would not end making the process end with status 1.
class EndOfMain {
public:
    EndOfMain() = default;
    ~EndOfMain();
    EndOfMain(const EndOfMain&) = delete;
    EndOfMain& operator=(const EndOfMain&) = delete;
};

} // namespace sorvel::ProcessThreads
