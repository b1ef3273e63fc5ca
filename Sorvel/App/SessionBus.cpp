#include "Sorvel/App/SessionBus.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>

#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"

namespace sorvel::app {

// The objects the bus calls into; each relays its calls as signals of the SessionBus.
class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "vantrel.Sorvel.Instance")

public:
    InstanceAdaptor(QObject* object, SessionBus& bus) : QDBusAbstractAdaptor(object), bus_(bus) {}

public slots:
    // The message itself, last, is no argument of the call: it is there for a refusal's answer.
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message)
    {
        if (!refused(message)) {
            emit bus_.openRequested(uris, SessionBus::token(platformData));
        }
    }
    void Activate(const QVariantMap& platformData, const QDBusMessage& message)
    {
        if (!refused(message)) {
            emit bus_.activateRequested(SessionBus::token(platformData));
        }
    }

private:
    // Answers a refused hand-off with its error.
    bool refused(const QDBusMessage& message)
    {
        if (!bus_.refusesHandOffs()) {
            return false;
        }
        Log::info(LogCategory::app, "Hand-off refused while the update is being installed");
        message.setDelayedReply(true);
        bus_.connection().send(
            message.createErrorReply(QString::fromLatin1(SessionBus::updateBeingInstalledError),
                                     QStringLiteral("An update is being installed.")));
        return true;
    }

    SessionBus& bus_;
};

class FileManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    FileManagerAdaptor(QObject* object, SessionBus& bus) : QDBusAbstractAdaptor(object), bus_(bus) {}

public slots:
    void ShowFolders(const QStringList& URIs, const QString& startupId)
    {
        emit bus_.showItemsRequested(URIs, true, SessionBus::tokenOfStartupId(startupId));
    }
    void ShowItems(const QStringList& URIs, const QString& startupId)
    {
        emit bus_.showItemsRequested(URIs, false, SessionBus::tokenOfStartupId(startupId));
    }
    void ShowItemProperties(const QStringList& URIs, const QString& startupId)
    {
        emit bus_.showPropertiesRequested(URIs, SessionBus::tokenOfStartupId(startupId));
    }

private:
    SessionBus& bus_;
};

QString SessionBus::instanceName()
{
    QByteArray support = qgetenv("SORVEL_APP_SUPPORT");
    if (support.isEmpty()) {
        return QStringLiteral("vantrel.Sorvel");
    }
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(AppPaths::applicationSupport()),
                                                 QCryptographicHash::Sha256);
    return QStringLiteral("vantrel.Sorvel.x") + QString::fromLatin1(digest.toHex().left(16));
}

SessionBus::SessionBus(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection))
{
}

SessionBus::~SessionBus()
{
    setFileManager(false);
    releaseInstance();
}

void SessionBus::releaseInstance()
{
    if (holdsInstance_) {
        connection_.unregisterService(instanceName());
        connection_.unregisterObject(QString::fromLatin1(instancePath));
        holdsInstance_ = false;
    }
}

bool SessionBus::claimInstance()
{
    if (!isConnected()) {
        return true;
    }
    if (instanceObject_ == nullptr) {
        instanceObject_ = new QObject(this);
        new InstanceAdaptor(instanceObject_, *this);
        // The object comes first: a second launch that finds the name can call it at once.
        connection_.registerObject(QString::fromLatin1(instancePath), instanceObject_,
                                   QDBusConnection::ExportAdaptors);
    }
    auto reply =
        connection_.interface()->registerService(instanceName(), QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    holdsInstance_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return holdsInstance_;
}

void SessionBus::refuseHandOffsDuringSwap(std::string stagingRoot)
{
    Log::info(LogCategory::app, "Hand-offs refused until the swap has ended",
              LogParams{{"root", stagingRoot}});
    swapRoot_ = std::move(stagingRoot);
}

bool SessionBus::refusesHandOffs() const
{
    // The script holds the root's lock until it ends: one look, without waiting.
    return !swapRoot_.empty() &&
           !update::UpdateInstaller::waitForSwapEnd(swapRoot_, std::chrono::nanoseconds::zero());
}

namespace {

// Errors of a call whose receiver left the bus before answering, or was never there.
bool receiverLeft(const QString& errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

// Waits until `name` is no longer held by `owner` (a unique name; empty: by nobody), at most until the
// deadline. True when it changed hands or was let go.
bool waitForOwnerChange(QDBusConnection& connection, const QString& name, const QString& owner,
                        const QDeadlineTimer& deadline)
{
    auto current = [&] { return connection.interface()->serviceOwner(name).value(); };
    QDBusServiceWatcher watcher(name, connection, QDBusServiceWatcher::WatchForOwnerChange);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Looked at after the watcher is in place, so that a change in between is not missed.
    while (current() == owner) {
        if (deadline.hasExpired()) {
            return false;
        }
        timeout.start(static_cast<int>(deadline.remainingTime()));
        loop.exec();
    }
    return true;
}

} // namespace

SessionBus::Start SessionBus::claimOrHandOff(const QStringList& uris, const ActivationToken& token, QString* error)
{
    const QDeadlineTimer deadline(handOffTimeoutMs);
    const QString name = instanceName();
    for (;;) {
        if (claimInstance()) {
            return Start::first;
        }
        const QString owner = connection_.interface()->serviceOwner(name).value();
        if (owner.isEmpty()) {
            // Let go since the claim: claim again.
            if (deadline.hasExpired()) {
                return Start::failed;
            }
            continue;
        }
        QDBusMessage reply;
        if (handOff(connection_, uris, token, error, &reply)) {
            return Start::handedOff;
        }
        if (reply.errorName() == QLatin1String(updateBeingInstalledError)) {
            Log::info(LogCategory::app, "Running instance is being updated");
            return Start::updateBeingInstalled;
        }
        if (!receiverLeft(reply.errorName())) {
            return Start::failed;
        }
        Log::info(LogCategory::app, "Running instance went away during the hand-over",
                  LogParams{{"error", reply.errorName().toStdString()}});
        if (!waitForOwnerChange(connection_, name, owner, deadline)) {
            return Start::failed;
        }
    }
}

bool SessionBus::handOff(QDBusConnection connection, const QStringList& uris, const ActivationToken& token,
                         QString* error)
{
    return handOff(std::move(connection), uris, token, error, nullptr);
}

bool SessionBus::handOff(QDBusConnection connection, const QStringList& uris, const ActivationToken& token,
                         QString* error, QDBusMessage* answer)
{
    auto call = QDBusMessage::createMethodCall(
        instanceName(), QString::fromLatin1(instancePath), QString::fromLatin1(instanceInterface),
        uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!uris.isEmpty()) {
        call << uris;
    }
    call << platformData(token);
    QDBusMessage reply = connection.call(call, QDBus::Block, handOffTimeoutMs);
    if (answer != nullptr) {
        *answer = reply;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error != nullptr) {
            *error = reply.errorMessage();
        }
        return false;
    }
    return true;
}

QVariantMap SessionBus::platformData(const ActivationToken& token)
{
    QVariantMap data;
    if (!token.activationToken.empty()) {
        data.insert(QStringLiteral("activation-token"), QString::fromStdString(token.activationToken));
    }
    if (!token.startupId.empty()) {
        data.insert(QStringLiteral("desktop-startup-id"), QString::fromStdString(token.startupId));
    }
    return data;
}

ActivationToken SessionBus::token(const QVariantMap& platformData)
{
    return ActivationToken::checked(
        platformData.value(QStringLiteral("activation-token")).toString().toStdString(),
        platformData.value(QStringLiteral("desktop-startup-id")).toString().toStdString());
}

ActivationToken SessionBus::tokenOfStartupId(const QString& startupId)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return ActivationToken::checked(startupId.toStdString(), {});
    }
    return ActivationToken::checked({}, startupId.toStdString());
}

void SessionBus::listenForNotifications()
{
    if (!isConnected()) {
        return;
    }
    // Any sender and any object path: the signals are sent with dbus-send, which needs one.
    connection_.connect(QString(), QString(), QString::fromLatin1(notificationInterface),
                        QStringLiteral("quit"), this, SLOT(quitSignal()));
    connection_.connect(QString(), QString(), QString::fromLatin1(notificationInterface),
                        QStringLiteral("move"), this, SLOT(moveSignal()));
}

void SessionBus::quitSignal()
{
    emit quitRequested();
}

void SessionBus::moveSignal()
{
    emit moveRequested();
}

bool SessionBus::setFileManager(bool wanted)
{
    if (!isConnected() || wanted == holdsFileManager_) {
        return holdsFileManager_;
    }
    const QString name = QString::fromLatin1(fileManagerName);
    const QString path = QString::fromLatin1(fileManagerPath);
    if (!wanted) {
        connection_.unregisterService(name);
        connection_.unregisterObject(path);
        holdsFileManager_ = false;
        Log::info(LogCategory::app, "File manager interface released");
        return false;
    }
    if (fileManagerObject_ == nullptr) {
        fileManagerObject_ = new QObject(this);
        new FileManagerAdaptor(fileManagerObject_, *this);
    }
    connection_.registerObject(path, fileManagerObject_, QDBusConnection::ExportAdaptors);
    auto reply = connection_.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    holdsFileManager_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!holdsFileManager_) {
        connection_.unregisterObject(path);
        Log::info(LogCategory::app, "File manager interface held by another program");
        return false;
    }
    Log::info(LogCategory::app, "File manager interface taken");
    return true;
}

} // namespace sorvel::app

#include "SessionBus.moc"
