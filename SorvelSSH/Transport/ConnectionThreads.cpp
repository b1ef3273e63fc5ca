#include "SorvelSSH/Transport/ConnectionThreads.h"

#include <map>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "SorvelBase/Concurrency/Immortal.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel::ssh::ConnectionThreads {

namespace {

struct Closable {
    std::weak_ptr<void> owner;
    std::function<void()> close;
};

struct Registry {
    std::mutex mutex;
    std::vector<Closable> closables;
    std::map<std::uint64_t, std::stop_source> cancellables;
    std::uint64_t nextKey = 0;
};

// Never destroyed: a socket destroyed with a static after main still finds it.
Registry& registry()
{
    static Immortal<Registry> instance;
    return instance.value;
}

// What is still open at the end of main: the sockets are closed (their threads end once what was
// queued is written, within the socket's close time-out) and the tasks cancelled (their sleeps wake).
void endConnections()
{
    auto& r = registry();
    std::vector<Closable> closables;
    std::map<std::uint64_t, std::stop_source> cancellables;
    {
        std::lock_guard lock(r.mutex);
        closables.swap(r.closables);
        cancellables.swap(r.cancellables);
    }
    for (auto& [key, source] : cancellables) {
        source.request_stop();
    }
    for (auto& closable : closables) {
        if (auto alive = closable.owner.lock()) {
            closable.close();
        }
    }
}

void arrangeEnd()
{
    static std::once_flag arranged;
    std::call_once(arranged,
                   [] { ProcessThreads::onEnd(ProcessThreads::Stage::connections, endConnections); });
}

} // namespace

std::shared_ptr<ProcessThreads::Completion> launch(const char* name, std::function<void()> body)
{
    arrangeEnd();
    return ProcessThreads::launch(ProcessThreads::Stage::connections, name, [name, body = std::move(body)] {
        ::pthread_setname_np(::pthread_self(), name);
        body();
    });
}

void keepClosable(std::weak_ptr<void> owner, std::function<void()> close)
{
    arrangeEnd();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.closables, [](const Closable& closable) { return closable.owner.expired(); });
    r.closables.push_back({std::move(owner), std::move(close)});
}

std::uint64_t keepCancellable(std::stop_source source)
{
    arrangeEnd();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const std::uint64_t key = r.nextKey++;
    r.cancellables.emplace(key, std::move(source));
    return key;
}

void forgetCancellable(std::uint64_t key)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.cancellables.erase(key);
}

} // namespace sorvel::ssh::ConnectionThreads
