// A named thread with a chosen stack size, joined when it ends: the scanner's coordinator, progress
// and worker threads. Linux keeps 15 bytes of a thread's name, so the names are short.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace sorvel::diskusage {

class ScanThread {
public:
    // A stack size of 0 keeps the system's default. The body must not throw.
    ScanThread(std::string name, std::size_t stackSize, std::function<void()> body);
    ~ScanThread();
    ScanThread(const ScanThread&) = delete;
    ScanThread& operator=(const ScanThread&) = delete;

    void join();

private:
    struct Start {
        std::string name;
        std::function<void()> body;
    };
    static void* trampoline(void* start);

    pthread_t thread_{};
    bool joinable_ = false;
};

} // namespace sorvel::diskusage
