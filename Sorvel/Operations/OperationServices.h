// What the operation centre and its records need of the parts of the program around them: the file
// provider of any location (the pane model's resolution), the remembered servers and their
// connections, the file operation engine, the transfers window, the error banners and the questions
// of the sheets. Each is an interface or a function that the start-up installs; until then the
// defaults serve local locations, and leave the windows alone and the questions unasked.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "Sorvel/Explanations/ExplainedIssue.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace sorvel {
class FileProvider;
}
namespace sorvel::core {
class FileOperationEngine;
}

namespace sorvel::app {

class ExplanationQueue;
class OperationQuestions;
class OperationRecord;

// The file provider of a location, connecting a remembered server when needed. Blocking and
// throwing: call it off the main thread.
using ProviderResolver = std::function<std::shared_ptr<FileProvider>(const FileLocation&)>;

// The transfers window, as the operation centre and the records tell it about operations. Main thread.
class TransferWindowHooks {
public:
    virtual ~TransferWindowHooks() = default;
    // Shows the window; with `activate` the program comes forward and the window becomes key.
    virtual void show(bool activate) = 0;
    virtual void operationStarted(OperationRecord& record, bool immediately) = 0;
    virtual void operationFinished(OperationRecord& record) = 0;
    // A problem was added to the record.
    virtual void problemReported(OperationRecord& record) = 0;
    // A blocking question is shown: the desktop is asked for the user's attention at the critical level.
    virtual void requestCriticalAttention() = 0;
};

// One banner of the error centre, without actions: the operation centre only shows notices and
// explained errors.
struct Banner {
    enum class Kind { error, warning, info };
    QUuid id = QUuid::createUuid();
    Kind kind = Kind::warning;
    QString title;
    QString message;
    std::optional<QString> detail;
    std::optional<ExplainedIssue> problem;
    QDateTime date = QDateTime::currentDateTime();
};

// The error banners shown in every main window. Main thread.
class ErrorBanners {
public:
    virtual ~ErrorBanners() = default;
    virtual void push(const Banner& banner) = 0;
    // A cancellation is ignored; any other error becomes an issue with these facts, shown at once as an
    // error banner with the title and the quick explanation.
    virtual void report(const std::exception_ptr& error, const QString& title,
                        TransferIssue::Operation operation, const std::optional<FileLocation>& location,
                        const std::optional<FileLocation>& destination, TransferIssue::Stage stage,
                        const std::optional<QString>& server) = 0;
};

struct OperationServices {
    // The pane model's provider resolution by default.
    ProviderResolver resolveProvider;
    // The remembered server with this identifier; the application state's by default.
    std::function<std::optional<ServerConfig>(const QUuid&)> server;
    // Tells the connection manager that a server's connection seems lost; none until servers connect.
    std::function<void(const QUuid&)> markConnectionLost;
    // The program's one engine, over the provider registry's look-ups; thread-safe and immutable.
    std::shared_ptr<const core::FileOperationEngine> engine;
    TransferWindowHooks* transferWindow = nullptr;
    ErrorBanners* banners = nullptr;
    ExplanationQueue* explanations = nullptr;
    // The conflict and manifest sheets and the alerts. Without them nothing is asked and nothing is
    // risked: conflicts and manifests stop their operation, and alerts answer Cancel.
    OperationQuestions* questions = nullptr;
    // Plays one of the desktop's named sounds ("Purr" after a move to the Trash); none by default.
    std::function<void(const QString& name)> playSound;

    // Locations resolved as the panes resolve them; the provider registry's engine; no windows, no
    // questions; the shared explanation queue.
    static OperationServices defaults();
};

// The services in use; main thread. The start-up replaces members as the parts they stand for exist.
OperationServices& operationServices();

} // namespace sorvel::app
