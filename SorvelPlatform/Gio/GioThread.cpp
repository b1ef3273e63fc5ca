#include "SorvelPlatform/Gio/GioThread.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>
#include <pthread.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace sorvel::platform::GioThread {

namespace {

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

void attach(GMainContext* context, GSourceFunc function, gpointer data, GDestroyNotify destroy)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, function, data, destroy);
    g_source_attach(source, context);
    g_source_unref(source);
}

// The loop runs on a thread the process keeps until the workers end at the end of main. What was
// posted before its end still runs there; what is posted later runs on its caller, one work at a time,
// with the loop's context as the caller's for the time of the work (the volume monitor's objects live
// in that context).
struct Loop {
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    std::atomic<std::thread::id> id{};
    std::mutex mutex;
    bool ended = false;
    std::recursive_mutex inlineOrder;

    Loop()
    {
        // Registered first: an end that begins before the thread starts refuses it. Quitting through
        // the context works also before the loop runs.
        ProcessThreads::onEnd(ProcessThreads::Stage::workers, [this] {
            attach(
                context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                mainLoop, nullptr);
        });
        std::promise<void> started;
        auto ready = started.get_future();
        const auto thread = ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelPlatform.gio",
                                                   [this, &started] { run(started); });
        if (!thread) {
            ended = true;
            return;
        }
        ready.wait();
    }

    void run(std::promise<void>& started)
    {
        ::pthread_setname_np(::pthread_self(), "gio");
        g_main_context_push_thread_default(context);
        id = std::this_thread::get_id();
        started.set_value();
        g_main_loop_run(mainLoop);
        std::lock_guard order(inlineOrder);
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        while (g_main_context_iteration(context, FALSE)) {
        }
        id = std::thread::id();
        g_main_context_pop_thread_default(context);
    }

    // Attaches the work while the loop runs it (its own thread's, also while it runs what was left at
    // its end); false once it has ended.
    bool attachWhileRunning(std::function<void()>& work)
    {
        std::lock_guard lock(mutex);
        if (ended && id.load() != std::this_thread::get_id()) {
            return false;
        }
        attach(context, runOnce, new std::function<void()>(std::move(work)), destroyWork);
        return true;
    }

    void runHere(std::function<void()>& work)
    {
        std::lock_guard order(inlineOrder);
        struct Owned {
            GMainContext* context;
            explicit Owned(GMainContext* owned) : context(owned) { g_main_context_push_thread_default(context); }
            ~Owned() { g_main_context_pop_thread_default(context); }
        } owned(context);
        work();
    }
};

Loop& loop()
{
    // Never destroyed: what runs among the destructors of statics (an observation ending) still posts.
    static Loop* instance = new Loop();
    return *instance;
}

} // namespace

void post(std::function<void()> work)
{
    // Always a later turn, also from the GIO thread itself: a reply given from inside a signal handler
    // must not run before the handler has returned.
    auto& l = loop();
    if (!l.attachWhileRunning(work)) {
        l.runHere(work);
    }
}

bool isCurrent()
{
    return std::this_thread::get_id() == loop().id.load();
}

} // namespace sorvel::platform::GioThread
