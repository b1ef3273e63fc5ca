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
    // Always a later turn, also from the GIO thread itself: a reply given from inside a signal handler
    // must not run before the handler has returned.
    auto* boxed = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, boxed, destroyWork);
    g_source_attach(source, loop().context);
    g_source_unref(source);
}

bool isCurrent()
{
    return std::this_thread::get_id() == loop().id;
}

} // namespace sorvel::platform::GioThread
