/*
 * Runs folder listings on worker threads, with no more than `limit_` under way at once. Each
 * request waits in `waiting_` until startNext gives it a slot; the job lists the folder and fills
 * the shared cache, and its callback frees the slot, hands over the outcome and calls startNext
 * again. The counter and the deque are touched only outside the job, so they need no lock.
 */
#include "Sorvel/Panes/ListingQueue.h"

#include "Sorvel/Panes/ProviderResolution.h"
#include "SorvelCore/Local/DirectoryListingCache.h"

namespace sorvel::app {

// A limit of 0 becomes 1; with 0 the loop in startNext would never start a job.
ListingQueue::ListingQueue(QObject* context, std::size_t limit)
    : context_(context), limit_(limit == 0 ? 1 : limit), self_(std::make_shared<ListingQueue*>(this))
{
}

ListingQueue::~ListingQueue()
{
    *self_ = nullptr;
}

void ListingQueue::enqueue(Request request)
{
    waiting_.push_back(std::move(request));
    startNext();
}

void ListingQueue::startNext()
{
    while (running_ < limit_ && !waiting_.empty()) {
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        if (request.wanted && !request.wanted()) {
            if (request.skipped) {
                request.skipped();
            }
            continue;
        }
        ++running_;
        std::shared_ptr<ListingQueue*> self = self_;
        auto done = std::move(request.done);
        runOffMainThread(
            context_, request.token,
            [folder = request.folder, hidden = request.hidden, provider = request.provider]() {
                auto source = provider ? provider : ProviderResolution::resolveProvider(folder);
                auto entries = source->list(folder, hidden);
                core::DirectoryListingCache::shared().store(entries, folder, hidden);
                return entries;
            },
            [self, done](Outcome<std::vector<FileItem>> outcome) {
                ListingQueue* owner = *self;
                if (owner == nullptr) {
                    return;
                }
                // The slot is free before `done` runs, so what `done` enqueues may start at once.
                --owner->running_;
                if (done) {
                    done(std::move(outcome));
                }
                // `done` may have destroyed the queue, so `self` is read again before `owner` is
                // used.
                if (*self != nullptr) {
                    owner->startNext();
                }
            });
    }
}

} // namespace sorvel::app
