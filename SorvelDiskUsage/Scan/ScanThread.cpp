// pthreads directly: std::thread can neither size a stack nor name a thread before it runs.
#include "SorvelDiskUsage/Scan/ScanThread.h"

#include <system_error>

namespace sorvel::diskusage {

ScanThread::ScanThread(std::string name, std::size_t stackSize, std::function<void()> body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize > 0) {
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
    int error = pthread_create(&thread_, &attributes, &ScanThread::trampoline, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    start.release();
    joinable_ = true;
}

ScanThread::~ScanThread()
{
    join();
}

void ScanThread::join()
{
    if (joinable_) {
        pthread_join(thread_, nullptr);
        joinable_ = false;
    }
}

void* ScanThread::trampoline(void* raw)
{
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

} // namespace sorvel::diskusage
