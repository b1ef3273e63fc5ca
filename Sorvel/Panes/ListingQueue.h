// The folder listings one pane starts besides its own, run at most `limit` at a time in order of
// request, so that unfolding many folders never floods a server. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <QObject>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Providers/FileProvider.h"

namespace sorvel::app {

class ListingQueue {
public:
    struct Request {
        FileLocation folder;
        bool hidden = false;
        // The provider to list with; none resolves the folder's provider in the job.
        std::shared_ptr<FileProvider> provider;
        // Asked when the job's turn comes: a job no longer wanted is not run, and `skipped` runs
        // instead of `done`.
        std::function<bool()> wanted;
        std::stop_token token;
        // On the main thread, with the entries or the error. A successful listing is already in the
        // shared listing cache.
        std::function<void(Outcome<std::vector<FileItem>>)> done;
        std::function<void()> skipped;
    };

    // `context` is the object whose lifetime the jobs' results depend on.
    ListingQueue(QObject* context, std::size_t limit);
    ~ListingQueue();
    ListingQueue(const ListingQueue&) = delete;
    ListingQueue& operator=(const ListingQueue&) = delete;

    void enqueue(Request request);

    std::size_t running() const { return running_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    void startNext();

    QObject* context_;
    std::size_t limit_;
    std::size_t running_ = 0;
    std::deque<Request> waiting_;
    // Shared with the jobs and emptied when the queue goes, so a result for a queue already gone is
    // dropped.
    std::shared_ptr<ListingQueue*> self_;
};

} // namespace sorvel::app
