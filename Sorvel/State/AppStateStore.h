// The one live application state of the program and its file: read at start-up with a fallback to the
// default state, written 0.4 s after the last of a burst of changes (or at once through saveNow), and
// the remembered servers' look-up, storing and forgetting. The delayed save writes on the shared pool:
// the file is synced to the disk, which on a busy disk takes long enough to freeze the window.
//
// Use from the main thread only. Reading gives the current value; every write replaces the whole value,
// emits stateChanged() and restarts the save delay:
//
//     auto& store = AppStateStore::shared();
//     if (store.state().secondPaneVisible) { ... }
//     store.update([](AppState& s) { s.sidebarWidth = 240; });
//     connect(&store, &AppStateStore::stateChanged, this, &MyModel::reload);
//
// The file is "state.json" in the application-support folder ($SORVEL_APP_SUPPORT, else
// $XDG_DATA_HOME/Sorvel), written 0600 by whole-file replacement into a folder created 0700. A file
// that exists but cannot be read or decoded is renamed to "state.json.bad-<UTC time>" before anything
// can replace it, and the program starts from the default state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QObject>
#include <QTimer>
#include <QUuid>

#include "Sorvel/State/AppState.h"

namespace sorvel {
class SettingsStore;
}

namespace sorvel::app {

class AppStateStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds saveDelay{400};

    // The program's store over "state.json" in the application-support folder, made and loaded at
    // first use; never destroyed.
    static AppStateStore& shared();

    // A store over the file at `path`, loaded at once. Never fails: a missing or bad file gives the
    // default state. `settings` answers "general.secondPaneAtLaunch".
    explicit AppStateStore(std::string path, QObject* parent = nullptr);
    AppStateStore(std::string path, SettingsStore& settings, QObject* parent = nullptr);
    ~AppStateStore() override;

    const AppState& state() const { return state_; }
    // Replaces the state: notifies and schedules a save, also when the value is unchanged.
    void setState(AppState state);
    // Changes a copy of the state and writes it back as one write.
    template <typename Change> void update(Change&& change)
    {
        AppState next = state_;
        std::forward<Change>(change)(next);
        setState(std::move(next));
    }

    // The state file's path.
    const std::string& url() const { return url_; }

    // Writes the file at once and returns when it is on the disk. A pending delayed save is left to run
    // and writes again. A failure is logged ("State save failed"); the file and the state in memory
    // stay as they were.
    void saveNow();
    // Starts writing the state as it is now off the UI thread, and returns. Saves follow one another in
    // the order they were asked for; one asked for while another is written waits, and only the newest
    // of those is written.
    void saveInBackground();
    // Whether a delayed save is waiting or being written.
    bool savePending() const { return saveTimer_.isActive() || saveRunning(); }
    // Whether a save is being written off the UI thread.
    bool saveRunning() const;

    // The first remembered server with this identifier.
    std::optional<ServerConfig> server(const QUuid& id) const;
    // Replaces the server with the same identifier in place, or appends it.
    void upsertServer(const ServerConfig& config);
    // Forgets every server with this identifier and deletes its stored password, also when none
    // matched.
    void removeServer(const QUuid& id);

    // Deletes the stored password of a server: what removeServer calls. The server connections install
    // their keychain's at start-up (Keychain::passwordEraser).
    using PasswordEraser = std::function<void(const QUuid& serverID)>;
    void setPasswordEraser(PasswordEraser eraser) { eraser_ = std::move(eraser); }

signals:
    // After every write of the state.
    void stateChanged();

private:
    struct Writer;

    void load(SettingsStore& settings);
    // The state's text, numbered in the order of the requests, or nothing when it cannot be encoded.
    std::optional<std::pair<std::uint64_t, std::string>> numberedText();
    void keepUnreadableFile();

    std::string url_;
    AppState state_;
    QTimer saveTimer_;
    PasswordEraser eraser_;
    // Shared with the pool's job writing the file, which may run past a store destroyed meanwhile.
    std::shared_ptr<Writer> writer_;
};

} // namespace sorvel::app
