// The cache's bookkeeping, and the memory-pressure watch: a PSI trigger on /proc/pressure/memory
// ("some" stall of 150 ms within 2 s, the coarsest window unprivileged processes may use), polled by
// one thread that empties the cache on every event.
#include "SorvelCore/Local/DirectoryListingCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"

namespace sorvel::core {

class DirectoryListingCache::PressureWatch {
public:
    // The thread is kept by the process and ends with the workers at the end of main; none when it
    // cannot start (the end has begun).
    static std::unique_ptr<PressureWatch> start(platform::UniqueFd trigger, DirectoryListingCache& cache)
    {
        auto fds = std::make_shared<Fds>(Fds{std::move(trigger), platform::UniqueFd(eventfd(0, EFD_CLOEXEC))});
        ProcessThreads::onEnd(ProcessThreads::Stage::workers, fds, [weak = std::weak_ptr<Fds>(fds)] {
            if (auto held = weak.lock()) {
                stop(*held);
            }
        });
        auto completion = ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelCore.memory-pressure",
                                                 [fds, &cache] { run(*fds, cache); });
        if (!completion) {
            return nullptr;
        }
        return std::unique_ptr<PressureWatch>(new PressureWatch(std::move(fds), std::move(completion)));
    }
    ~PressureWatch()
    {
        stop(*fds_);
        completion_->wait();
    }
    static platform::UniqueFd openTrigger()
    {
        platform::UniqueFd fd(::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!fd)
            return fd;
        const char trigger[] = "some 150000 2000000";
        if (::write(fd.get(), trigger, std::strlen(trigger) + 1) < 0)
            return platform::UniqueFd();
        return fd;
    }

private:
    struct Fds {
        platform::UniqueFd trigger;
        platform::UniqueFd stop;
    };

    PressureWatch(std::shared_ptr<Fds> fds, std::shared_ptr<ProcessThreads::Completion> completion)
        : fds_(std::move(fds)), completion_(std::move(completion))
    {
    }

    static void stop(Fds& fds)
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fds.stop.get(), &one, sizeof one);
    }

    static void run(Fds& fds, DirectoryListingCache& cache)
    {
        for (;;) {
            pollfd watched[2] = {{fds.trigger.get(), POLLPRI, 0}, {fds.stop.get(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents & POLLIN)
                return;
            if (watched[0].revents & POLLERR)
                return;
            if (watched[0].revents & POLLPRI) {
                Log::info(LogCategory::navigation, "memory pressure: listing cache emptied");
                cache.handleMemoryPressure();
            }
        }
    }

    std::shared_ptr<Fds> fds_;
    std::shared_ptr<ProcessThreads::Completion> completion_;
};

DirectoryListingCache::DirectoryListingCache(std::size_t maxFolders, std::size_t maxItems)
    : maxFolders_(maxFolders), maxItems_(maxItems)
{
}

DirectoryListingCache::~DirectoryListingCache() = default;

DirectoryListingCache& DirectoryListingCache::shared()
{
    static DirectoryListingCache* cache = [] {
        // Lives for the whole run; the thread that watches memory pressure for it ends with main.
        static DirectoryListingCache instance(64, 20000);
        instance.emptyOnMemoryPressure();
        return &instance;
    }();
    return *cache;
}

void DirectoryListingCache::emptyOnMemoryPressure()
{
    auto trigger = PressureWatch::openTrigger();
    if (trigger)
        pressure_ = PressureWatch::start(std::move(trigger), *this);
}

void DirectoryListingCache::touch(const Key& key)
{
    auto it = std::find(order_.begin(), order_.end(), key);
    if (it != order_.end())
        order_.erase(it);
    order_.push_back(key);
}

void DirectoryListingCache::drop(const Key& key)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    itemCount_ -= it->second.size();
    entries_.erase(it);
    auto pos = std::find(order_.begin(), order_.end(), key);
    if (pos != order_.end())
        order_.erase(pos);
}

std::optional<std::vector<FileItem>> DirectoryListingCache::items(const FileLocation& location, bool hidden)
{
    std::lock_guard guard(lock_);
    Key key{location, hidden};
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    touch(key);
    return it->second;
}

void DirectoryListingCache::store(const std::vector<FileItem>& items, const FileLocation& location, bool hidden)
{
    std::lock_guard guard(lock_);
    Key key{location, hidden};
    drop(key);
    if (items.size() > maxItems_)
        return;
    entries_.emplace(key, items);
    order_.push_back(key);
    itemCount_ += items.size();
    while (!order_.empty() && (order_.size() > maxFolders_ || itemCount_ > maxItems_)) {
        Key oldest = order_.front();
        drop(oldest);
    }
}

void DirectoryListingCache::remove(const FileLocation& location)
{
    std::lock_guard guard(lock_);
    drop(Key{location, false});
    drop(Key{location, true});
}

void DirectoryListingCache::removeAll()
{
    std::lock_guard guard(lock_);
    entries_.clear();
    order_.clear();
    itemCount_ = 0;
}

std::size_t DirectoryListingCache::itemCount() const
{
    std::lock_guard guard(lock_);
    return itemCount_;
}

std::size_t DirectoryListingCache::folderCount() const
{
    std::lock_guard guard(lock_);
    return order_.size();
}

} // namespace sorvel::core
