// The settings store's changes as a signal of the main thread: whoever changes a key (a settings
// control, a menu command, a worker thread), the observers hear of it there, once per change.
#pragma once

#include <QObject>
#include <QString>

namespace sorvel {
class SettingsStore;
}

namespace sorvel::app {

class SettingsChanges : public QObject {
    Q_OBJECT

public:
    // Over the user's store; made at first use on the main thread, never destroyed.
    static SettingsChanges& shared();

    // Observes `store` for as long as this lives; the store must outlive it.
    explicit SettingsChanges(SettingsStore& store, QObject* parent = nullptr);
    ~SettingsChanges() override;

    SettingsStore& store() const { return store_; }

signals:
    // After the key was set or removed: at once for a change made on the main thread, on the main
    // thread's next turn for one made elsewhere.
    void changed(const QString& key);

private:
    SettingsStore& store_;
    int token_ = 0;
};

} // namespace sorvel::app
