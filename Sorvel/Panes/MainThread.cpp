/*
 * Tells whether the caller is on the Qt application object's thread and queues work there; without
 * that object the check is true and posted work is dropped.
 */
#include "Sorvel/Panes/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace sorvel::app {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void postToMainThread(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace sorvel::app
