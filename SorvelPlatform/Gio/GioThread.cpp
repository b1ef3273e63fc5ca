#include "SorvelPlatform/Gio/GioThread.h"

#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

#include "SorvelBase/Concurrency/ThreadStart.h"

namespace sorvel::platform::GioThread {

namespace {

struct Loop {
    GMainContext* context = g_main_context_new();
    std::thread::id id;
    std::thread thread;

    Loop()
    {
        std::promise<void> started;
        auto ready = started.get_future();
        thread = startThread([this, &started] {
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            id = std::this_thread::get_id();
            started.set_value();
            g_main_loop_run(loop);
        });
        ready.wait();
        // The loop runs for the life of the process; its thread is never joined.
        thread.detach();
    }
};

Loop& loop()
{
    static Loop* instance = new Loop();
    return *instance;
}

gboolean runOnce(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post(std::function<void()> work)
{
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(loop().context, G_PRIORITY_DEFAULT, runOnce, boxed, destroyWork);
}

bool isCurrent()
{
    return std::this_thread::get_id() == loop().id;
}

} // namespace sorvel::platform::GioThread
