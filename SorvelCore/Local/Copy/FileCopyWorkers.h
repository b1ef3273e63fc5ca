// A few threads that copy small regular files for a tree copy while its walk goes on. The walk hands
// each file over and takes the results back in the order it handed them, so everything it records
// (events, issues, arrivals) comes as a copy of one file after another gives it; only the copying of the
// data and the writing of the new files runs side by side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "SorvelPlatform/Copy/UniqueFd.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

class FileCopyWorkers {
public:
    // A source folder and its copy, held open while their files are handed over.
    struct Folders {
        platform::UniqueFd source;
        platform::UniqueFd destination;
    };

    struct File {
        std::shared_ptr<const Folders> folders;
        // The same in both folders.
        std::string name;
        // Both paths, for what the walk records.
        std::string source;
        std::string destination;
        platform::FileCopyResult result;
    };

    // What a worker does with one file: the kit's copy of `name` from one folder to the other.
    using Copy = std::function<platform::FileCopyResult(const File& file)>;

    // `copy` is called from the workers, several at once.
    FileCopyWorkers(Copy copy, std::size_t workers);
    FileCopyWorkers(const FileCopyWorkers&) = delete;
    FileCopyWorkers& operator=(const FileCopyWorkers&) = delete;
    ~FileCopyWorkers();

    // The threads to start for a copy: a few, fewer on a small machine.
    static std::size_t defaultWorkers();

    // Queues one file; false when no worker runs and none could be started (the caller copies it).
    // Files are handed to the workers a few at a time: take() and takeIfDone() hand over the rest.
    bool submit(File file);
    // Files handed over and not yet taken back.
    std::size_t pending() const { return order_.size(); }
    // The oldest file handed over, once its copy has ended. Only while pending() > 0.
    File take();
    // The oldest file handed over when its copy has ended already; none otherwise, at once.
    std::optional<File> takeIfDone();
    // Files not yet started are dropped (nothing of them was written), the running ones end, the
    // threads stop. What was copied and not taken back stays where it was written.
    void stop() noexcept;

private:
    struct Slot {
        File file;
        std::atomic<bool> done{false};
    };

    void work();
    bool startWorkers();
    void handOver();

    const Copy copy_;
    const std::size_t workers_;
    // Only the walk's thread touches these: every file handed over and not taken back, oldest first,
    // and those not yet given to the workers.
    std::deque<std::shared_ptr<Slot>> order_;
    std::vector<std::shared_ptr<Slot>> staged_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    // The files no worker has started, under the mutex.
    std::deque<std::shared_ptr<Slot>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    bool startFailed_ = false;
    // The file the walk waits for, if it waits.
    std::atomic<const Slot*> awaited_{nullptr};
};

} // namespace sorvel::core
