#include "SorvelCore/Local/Copy/FileCopyWorkers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel::core {

namespace {

// Files given to the workers at once, and taken by one worker at once: fewer hand-offs than one by one.
constexpr std::size_t handOverBatch = 16;
constexpr std::size_t claimBatch = 4;

} // namespace

FileCopyWorkers::FileCopyWorkers(Copy copy, std::size_t workers)
    : copy_(std::move(copy)), workers_(std::max<std::size_t>(workers, 1))
{
}

FileCopyWorkers::~FileCopyWorkers()
{
    stop();
}

std::size_t FileCopyWorkers::defaultWorkers()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

// Called with the lock held, at the first file.
bool FileCopyWorkers::startWorkers()
{
    if (!threads_.empty()) {
        return true;
    }
    if (startFailed_) {
        return false;
    }
    for (std::size_t i = 0; i < workers_; ++i) {
        try {
            threads_.push_back(startThread([this] { work(); }));
        } catch (...) {
            // As many as could be started do the work; with none, the walk copies every file itself.
            break;
        }
    }
    startFailed_ = threads_.empty();
    return !startFailed_;
}

bool FileCopyWorkers::submit(File file)
{
    if (threads_.empty()) {
        std::lock_guard lock(mutex_);
        if (stopping_ || !startWorkers()) {
            return false;
        }
    }
    auto slot = std::make_shared<Slot>();
    slot->file = std::move(file);
    order_.push_back(slot);
    staged_.push_back(std::move(slot));
    if (staged_.size() >= handOverBatch) {
        handOver();
    }
    return true;
}

void FileCopyWorkers::handOver()
{
    if (staged_.empty()) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        std::move(staged_.begin(), staged_.end(), std::back_inserter(queue_));
        wake = idle_ > 0;
    }
    staged_.clear();
    if (wake) {
        wake_.notify_all();
    }
}

FileCopyWorkers::File FileCopyWorkers::take()
{
    handOver();
    auto slot = std::move(order_.front());
    order_.pop_front();
    if (!slot->done.load()) {
        std::unique_lock lock(mutex_);
        awaited_.store(slot.get());
        finished_.wait(lock, [&] { return slot->done.load(); });
        awaited_.store(nullptr);
    }
    return std::move(slot->file);
}

std::optional<FileCopyWorkers::File> FileCopyWorkers::takeIfDone()
{
    if (order_.empty() || !order_.front()->done.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    auto slot = std::move(order_.front());
    order_.pop_front();
    return std::move(slot->file);
}

void FileCopyWorkers::work()
{
    std::vector<std::shared_ptr<Slot>> claimed;
    for (;;) {
        claimed.clear();
        {
            std::unique_lock lock(mutex_);
            while (queue_.empty() && !stopping_) {
                ++idle_;
                wake_.wait(lock);
                --idle_;
            }
            if (stopping_) {
                return;
            }
            // A few at a time, and never so many that another idle worker is left without any.
            const std::size_t count = std::clamp<std::size_t>(queue_.size() / (idle_ + 1), 1, claimBatch);
            for (std::size_t i = 0; i < count; ++i) {
                claimed.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        for (auto& slot : claimed) {
            try {
                slot->file.result = copy_(slot->file);
            } catch (...) {
                // Only memory can run out here; the kit left nothing of the file behind.
                slot->file.result = {};
                slot->file.result.code = ENOMEM;
                slot->file.result.side = platform::FailedSide::destination;
            }
            slot->done.store(true);
            if (awaited_.load() == slot.get()) {
                // Under the lock, so that the walk is either waiting or has yet to look at `done`.
                { std::lock_guard lock(mutex_); }
                finished_.notify_all();
            }
        }
    }
}

void FileCopyWorkers::stop() noexcept
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        threads = std::move(threads_);
        threads_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
    staged_.clear();
    order_.clear();
}

} // namespace sorvel::core
