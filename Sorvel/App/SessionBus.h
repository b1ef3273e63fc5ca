// The program on the user's session bus:
// - one running instance per state folder, under the name "vantrel.Sorvel" (a name of its own for a
//   run with $SORVEL_APP_SUPPORT): a second launch hands its paths and the desktop's activation token
//   to the running instance and ends; once the instance has scheduled the swap of an update, it refuses
//   hand-offs until the swap script ends (the launch then waits for the swap and starts the program at
//   its path);
// - the file manager interface org.freedesktop.FileManager1, through which other programs ask to show
//   items (ShowItems), open folders (ShowFolders) or show items' properties (ShowItemProperties),
//   owned while the program is the desktop's file viewer and no other file manager holds it;
// - the signals "quit" and "move" of the interface "vantrel.Sorvel", which anyone on the bus may send
//   (dbus-send --session --type=signal / vantrel.Sorvel.quit).
// The session bus admits only the user's own processes. Main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Sorvel/Window/WindowActivation.h"

namespace sorvel::app {

class SessionBus : public QObject {
    Q_OBJECT

public:
    static constexpr const char* instancePath = "/vantrel/Sorvel";
    static constexpr const char* instanceInterface = "vantrel.Sorvel.Instance";
    static constexpr const char* notificationInterface = "vantrel.Sorvel";
    static constexpr const char* fileManagerName = "org.freedesktop.FileManager1";
    static constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";
    static constexpr int handOffTimeoutMs = 10000;
    // The error a hand-off is answered with while the instance's update is being installed.
    static constexpr const char* updateBeingInstalledError = "vantrel.Sorvel.Error.UpdateBeingInstalled";

    // "vantrel.Sorvel", or "vantrel.Sorvel.x" followed by a digest of the state folder when
    // $SORVEL_APP_SUPPORT names one, so separate states run side by side.
    static QString instanceName();

    explicit SessionBus(QDBusConnection connection, QObject* parent = nullptr);
    ~SessionBus() override;

    bool isConnected() const { return connection_.isConnected(); }
    QDBusConnection& connection() { return connection_; }

    // Offers the instance interface and takes the instance name; false when another instance has it.
    bool claimInstance();
    // Gives the instance name and interface up again: the launch is not to be the instance after all.
    // A call already on its way here may still be answered (its caller then ends as handed off); later
    // ones find the name free and take it.
    void releaseInstance();

    // From now on, while the swap script of `stagingRoot` runs (it holds the root's lock), hand-offs are
    // refused with updateBeingInstalledError: this instance ends for the swap, and a request it took
    // would end with it.
    void refuseHandOffsDuringSwap(std::string stagingRoot);
    // Whether a hand-off made now is refused.
    bool refusesHandOffs() const;

    enum class Start { first, handedOff, updateBeingInstalled, failed };
    // What a launch does: take the instance name, or hand these URIs to the instance holding it,
    // presenting its window with the launch's token. When that instance goes away during the hand-over
    // (it is quitting), the name is taken after all, once its holder has let it go (within
    // handOffTimeoutMs); when it refuses the hand-off because its update is being installed, the answer
    // is updateBeingInstalled. `error` tells why a failed start failed.
    Start claimOrHandOff(const QStringList& uris, const ActivationToken& token, QString* error = nullptr);
    // Asks the instance holding the name to open these URIs (none: to show a window), presenting its
    // window with the launch's token. False when no instance answered.
    static bool handOff(QDBusConnection connection, const QStringList& uris, const ActivationToken& token,
                        QString* error = nullptr);
    // The same, keeping the answer (an error's name tells a receiver that went away).
    static bool handOff(QDBusConnection connection, const QStringList& uris, const ActivationToken& token,
                        QString* error, QDBusMessage* answer);

    // A token as the calls carry it ("platform data": "activation-token", "desktop-startup-id"), and back.
    static QVariantMap platformData(const ActivationToken& token);
    static ActivationToken token(const QVariantMap& platformData);
    // The startup id a caller of the file manager interface gave: the activation token of the
    // platform the program runs on.
    static ActivationToken tokenOfStartupId(const QString& startupId);

    // Starts delivering quitRequested and moveRequested.
    void listenForNotifications();

    // Takes or gives up the file manager name; the interface is offered while the name is held. Never
    // takes the name from another file manager. Answers whether the name is held now.
    bool setFileManager(bool wanted);
    bool holdsFileManager() const { return holdsFileManager_; }

signals:
    void quitRequested();
    void moveRequested();
    // A second launch: open these (paths and URIs as given), or just show a window.
    void openRequested(const QStringList& uris, const sorvel::app::ActivationToken& token);
    void activateRequested(const sorvel::app::ActivationToken& token);
    // The file manager interface: show items inside their folders, or open folders.
    void showItemsRequested(const QStringList& uris, bool openFolders,
                            const sorvel::app::ActivationToken& token);
    void showPropertiesRequested(const QStringList& uris, const sorvel::app::ActivationToken& token);

private slots:
    void quitSignal();
    void moveSignal();

private:
    QDBusConnection connection_;
    QObject* instanceObject_ = nullptr;
    QObject* fileManagerObject_ = nullptr;
    bool holdsInstance_ = false;
    bool holdsFileManager_ = false;
    std::string swapRoot_;
};

} // namespace sorvel::app
