/*
 * Turns the store's observer callbacks into a Qt signal on the application's thread, emitted
 * directly when the callback already runs there and through a queued call otherwise.
 */
#include "Sorvel/State/SettingsChanges.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

SettingsChanges& SettingsChanges::shared()
{
    static auto* changes = new SettingsChanges(SettingsStore::standard());
    return *changes;
}

SettingsChanges::SettingsChanges(SettingsStore& store, QObject* parent) : QObject(parent), store_(store)
{
    token_ = store_.addObserver([this, guard = QPointer<SettingsChanges>(this)](const std::string& key) {
        const auto name = QString::fromStdString(key);
        auto* application = QCoreApplication::instance();
        if (application != nullptr && QThread::currentThread() == application->thread()) {
            emit changed(name);
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [guard, name] {
                // The queued call may run after this object is destroyed; the guard is then null
                // and the change is dropped.
                if (guard) {
                    emit guard->changed(name);
                }
            },
            Qt::QueuedConnection);
    });
}

SettingsChanges::~SettingsChanges()
{
    store_.removeObserver(token_);
}

} // namespace sorvel::app
