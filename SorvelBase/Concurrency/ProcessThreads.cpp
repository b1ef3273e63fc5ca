#include "SorvelBase/Concurrency/ProcessThreads.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "SorvelBase/Concurrency/Immortal.h"
#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel::ProcessThreads {

namespace {

constexpr std::size_t stageCount = 3;

struct Kept {
    Stage stage;
    std::string name;
    std::thread thread;
    bool finished = false;
};

struct Step {
    bool owned = false;
    std::weak_ptr<void> owner;
    std::function<void()> run;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, Kept> threads;
    std::uint64_t nextID = 0;
    std::array<std::vector<Step>, stageCount> steps;
    std::array<bool, stageCount> ending{};
};

// Never destroyed: destructors of statics run after main and may still ask it something (a connection
// closed by a static's destructor launches nothing, but looks).
Registry& registry()
{
    static Immortal<Registry> instance;
    // A forked child runs only the thread that forked: the parent's threads are not there to be joined,
    // and their entries, steps and lock (which another thread may have held) start over, left unread.
    [[maybe_unused]] static const bool forkHandled =
        ::pthread_atfork(nullptr, nullptr, [] { new (&instance.value) Registry(); }) == 0;
    return instance.value;
}

std::size_t index(Stage stage) { return static_cast<std::size_t>(stage); }

// Takes out, under the lock, the threads that have returned from their body (and, with `stage`, only
// those of it).
std::vector<Kept> takeFinished(Registry& r, std::optional<Stage> stage = std::nullopt)
{
    std::vector<Kept> done;
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        if (it->second.finished && (!stage || it->second.stage == *stage)) {
            done.push_back(std::move(it->second));
            it = r.threads.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

void join(std::vector<Kept>& done)
{
    for (auto& kept : done) {
        kept.thread.join();
    }
}

} // namespace

struct CompletionAccess {
    static void start(Completion& completion, std::thread::id id) { completion.id_ = id; }
    static void finish(Completion& completion)
    {
        {
            std::lock_guard lock(completion.mutex_);
            completion.finished_ = true;
        }
        completion.done_.notify_all();
    }
};

void Completion::wait()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

std::shared_ptr<Completion> launch(Stage stage, std::string name, std::function<void()> body)
{
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.ending[index(stage)]) {
        return nullptr;
    }
    const std::uint64_t id = r.nextID++;
    auto completion = std::make_shared<Completion>();
    // The threads that have returned are joined by the new thread before its body, never here: the
    // caller may hold locks of its own, which a returned thread's last steps (the destructors of its
    // thread-local values) may still need.
    auto finished = std::make_shared<std::vector<Kept>>(takeFinished(r));
    try {
        // The thread's last step takes the lock, so it finds its entry: the entry is made before the
        // lock is let go.
        std::thread thread([id, completion, finished, body = std::move(body)]() mutable {
            join(*finished);
            finished = nullptr;
            try {
                body();
            } catch (...) {
                // A kept thread's body handles its own failures; one that escapes ends only the thread.
            }
            // What the body holds goes before the thread counts as finished.
            body = nullptr;
            CompletionAccess::finish(*completion);
            auto& kept = registry();
            std::lock_guard lock(kept.mutex);
            auto entry = kept.threads.find(id);
            if (entry != kept.threads.end()) {
                entry->second.finished = true;
            }
            kept.changed.notify_all();
        });
        CompletionAccess::start(*completion, thread.get_id());
        r.threads.emplace(id, Kept{stage, std::move(name), std::move(thread)});
    } catch (const std::system_error& failure) {
        // No thread took them: they wait for the next one, or the end.
        for (auto& kept : *finished) {
            r.threads.emplace(r.nextID++, std::move(kept));
        }
        lock.unlock();
        throwThreadStartFailure(failure);
    }
    return completion;
}

void onEnd(Stage stage, std::function<void()> step)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.steps[index(stage)].push_back({false, {}, std::move(step)});
}

void onEnd(Stage stage, std::weak_ptr<void> owner, std::function<void()> step)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& steps = r.steps[index(stage)];
    std::erase_if(steps, [](const Step& kept) { return kept.owned && kept.owner.expired(); });
    steps.push_back({true, std::move(owner), std::move(step)});
}

std::size_t running()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::size_t count = 0;
    for (const auto& [id, kept] : r.threads) {
        count += kept.finished ? 0 : 1;
    }
    return count;
}

void throwRefused()
{
    throwThreadStartFailure(std::system_error(ECANCELED, std::generic_category()));
}

std::vector<std::string> endAll(std::chrono::milliseconds limit)
{
    auto& r = registry();
    std::vector<std::string> stuck;
    for (Stage stage : {Stage::connections, Stage::workers, Stage::logging}) {
        std::vector<Kept> finished;
        std::vector<Step> steps;
        {
            std::lock_guard lock(r.mutex);
            r.ending[index(stage)] = true;
            steps.swap(r.steps[index(stage)]);
        }
        for (auto& step : steps) {
            const auto owner = step.owner.lock();
            if (step.owned && !owner) {
                continue;
            }
            try {
                step.run();
            } catch (...) {
            }
        }
        {
            std::unique_lock lock(r.mutex);
            auto unfinished = [&] {
                for (const auto& [id, kept] : r.threads) {
                    if (kept.stage == stage && !kept.finished) {
                        return true;
                    }
                }
                return false;
            };
            r.changed.wait_for(lock, limit, [&] { return !unfinished(); });
            for (const auto& [id, kept] : r.threads) {
                if (kept.stage == stage && !kept.finished) {
                    stuck.push_back(kept.name);
                }
            }
            finished = takeFinished(r, stage);
        }
        join(finished);
    }
    return stuck;
}

int finish(int status, bool failOnStuck, std::chrono::milliseconds limit)
{
    auto stuck = endAll(limit);
    if (stuck.empty()) {
        return status;
    }
    std::string names;
    for (const auto& name : stuck) {
        names += (names.empty() ? "" : ", ") + name;
    }
    std::fprintf(stderr, "threads still running at the end of the program: %s\n", names.c_str());
    std::fflush(nullptr);
    std::_Exit(failOnStuck && status == 0 ? 1 : status);
}

EndOfMain::~EndOfMain()
{
    finish(0, true);
}

} // namespace sorvel::ProcessThreads
