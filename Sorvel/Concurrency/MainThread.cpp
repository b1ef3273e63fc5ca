/*
 * Takes the thread of the application object as the main one, so while no such object exists, no
 * thread counts as main.
 */
#include "Sorvel/Concurrency/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace sorvel::app {

bool isMainThread()
{
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void postToMain(std::function<void()> work)
{
    if (auto* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}

} // namespace sorvel::app
