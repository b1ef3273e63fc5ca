/*
 * Keeps a short list of banners and passes their texts through a password scrub on the way in. A
 * failure travels from exception to issue, gains its server's facts, is scrubbed and logged, and
 * is pushed with a quick explanation. The full explanation is then made off the main thread and
 * put into the same banner, found again by its identifier because its place may have changed. A
 * change of the list emits bannersChanged, a late explanation only bannerChanged. The list itself
 * is touched on the main thread alone and has no lock.
 */
#include "Sorvel/Issues/ErrorCenter.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "Sorvel/Commands/BrowserWindowCommands.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelCore/Diagnostics/FullExplanation.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

class MainLoopClock : public ErrorCenter::Clock {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> done) override
    {
        // Qt's timers run on the monotonic clock: a changed wall clock neither hastens nor delays them.
        QTimer::singleShot(delay, context, std::move(done));
    }
};

void scrub(std::string& text)
{
    if (SecretText::holdsPassword(text)) {
        text = SecretText::withoutPasswords(text);
    }
}

// Goes through UTF-8 for the check but assigns back only when a password was found, so other texts
// keep their exact characters.
void scrub(QString& text)
{
    auto plain = text.toStdString();
    if (SecretText::holdsPassword(plain)) {
        text = QString::fromStdString(SecretText::withoutPasswords(plain));
    }
}

// A path is scrubbed only when it is a URL as a whole: a local name that happens to hold "://" and
// "@" is a real name and stays as it is.
void scrubPath(std::string& path)
{
    if (SecretText::isURL(path)) {
        scrub(path);
    }
}

// Must run after the server facts are added, or their values would escape the scrub. Fact keys are
// left alone; they are looked up by name later.
void keepSecretsOut(TransferIssue& issue)
{
    scrub(issue.message);
    scrubPath(issue.sourcePath);
    if (issue.destinationPath) {
        scrubPath(*issue.destinationPath);
    }
    for (auto& [key, value] : issue.facts) {
        scrub(value);
    }
}

void keepSecretsOut(core::IssueExplanation& explanation)
{
    scrub(explanation.title);
    scrub(explanation.explanation);
    if (explanation.suggestion) {
        scrub(*explanation.suggestion);
    }
    scrub(explanation.technical);
}

// A banner holds its wording several times over: in its own fields, in the issue, in the quick
// explanation and perhaps in the full one. Each copy is scrubbed, since cleaning one leaves the
// others as they were.
void keepSecretsOut(app::Banner& banner)
{
    scrub(banner.title);
    scrub(banner.message);
    if (banner.detail) {
        scrub(*banner.detail);
    }
    if (banner.problem) {
        keepSecretsOut(banner.problem->issue);
        keepSecretsOut(banner.problem->quick);
        if (banner.problem->explanation) {
            keepSecretsOut(*banner.problem->explanation);
        }
    }
}

// Step 5 and 6 of a report: the remembered server of the failing location (else of the destination)
// names itself; the caller's server name serves only when none did.
void addServerFacts(TransferIssue& issue, const std::optional<FileLocation>& location,
                    const std::optional<FileLocation>& destination, const std::optional<QString>& server)
{
    // The destination counts only when no location is given: with a local location and a remote
    // destination, no server is looked up here.
    const auto& subject = location ? location : destination;
    if (subject && subject->isRemote() && operationServices().server) {
        if (auto config = operationServices().server(*subject->serverID())) {
            issue.facts[IssueFact::serverID] = config->id.toString(QUuid::WithoutBraces).toStdString();
            // A server saved without a name goes by its host, so the fact is filled for any server
            // that is found.
            issue.facts[IssueFact::serverName] = config->name.empty() ? config->host : config->name;
            if (!config->username.empty()) {
                issue.facts[IssueFact::remoteUser] = config->username;
            }
        }
    }
    if (server && !issue.facts.contains(IssueFact::serverName)) {
        issue.facts[IssueFact::serverName] = server->toStdString();
    }
}

} // namespace

ErrorCenter& ErrorCenter::shared()
{
    // Never destroyed: banners are shown until the program ends.
    static auto* center = new ErrorCenter;
    return *center;
}

ErrorCenter::ErrorCenter(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : std::make_shared<MainLoopClock>())
{
}

void ErrorCenter::push(const app::Banner& banner)
{
    // Copies only the base part, identifier included, so a later dismiss with the caller's
    // identifier still finds the banner. The actions stay empty.
    Banner full;
    static_cast<app::Banner&>(full) = banner;
    push(std::move(full));
}

void ErrorCenter::push(Banner banner)
{
    keepSecretsOut(banner);
    for (auto& action : banner.actions) {
        scrub(action.title);
    }
    // Read before the move below, because the info timer needs both afterwards.
    auto id = banner.id;
    auto kind = banner.kind;
    banners_.push_back(std::move(banner));
    // With four banners held, a fifth makes the size 5 and the erase drops exactly the first, the
    // oldest.
    if (banners_.size() > maximumBanners) {
        banners_.erase(banners_.begin(), banners_.end() - static_cast<std::ptrdiff_t>(maximumBanners));
    }
    emit bannersChanged();
    if (kind == Kind::info) {
        // The guard covers a clock that calls back although its context is gone. Dismissing by
        // identifier does no harm if the banner has already left.
        QPointer<ErrorCenter> self(this);
        clock_->after(infoLifetime, this, [self, id] {
            if (self) {
                self->dismiss(id);
            }
        });
    }
}

// The order matters: facts first, then the scrub, then the log and the explanations, so that both
// are made from the scrubbed issue.
void ErrorCenter::report(const std::exception_ptr& error, const QString& title,
                         TransferIssue::Operation operation, const std::optional<FileLocation>& location,
                         const std::optional<FileLocation>& destination, TransferIssue::Stage stage,
                         const std::optional<QString>& server)
{
    if (!error || isCancellation(error)) {
        return;
    }
    std::string source;
    // Without a location the path carried by the error itself serves; when that is missing too,
    // the source stays empty.
    if (location) {
        source = location->path();
    } else if (auto path = TransferIssue::identity(error).path) {
        source = *path;
    }
    std::optional<std::string> destinationPath;
    if (destination) {
        destinationPath = destination->path();
    }
    auto issue = TransferIssue::from(error, stage, source, destinationPath, location && location->isRemote(),
                                     destination && destination->isRemote(), 1);
    issue.operation = operation;
    addServerFacts(issue, location, destination, server);
    keepSecretsOut(issue);
    // Scrubbed here although push does it again, because the log entry below is written before the
    // push.
    auto shownTitle = title;
    scrub(shownTitle);

    // The logger keeps the password of a URL out of the error's message too.
    Log::error(LogCategory::ui, "Error shown to user",
               LogParams{{"title", shownTitle.toStdString()},
                         {"path", issue.sourcePath},
                         {"code", issue.technicalCode()},
                         {"operation", std::string(rawValue(operation))}},
               error);

    auto presentation = core::ExplainPresentation::listed();
    ExplainedIssue problem{issue, presentation, core::ErrorExplainer::quickExplanation(issue, presentation),
                           std::nullopt, false};
    // Done before its texts are copied into the message and detail below.
    keepSecretsOut(problem.quick);

    Banner banner;
    banner.kind = Kind::error;
    banner.title = shownTitle;
    banner.message = QString::fromStdString(problem.shown().explanation);
    banner.detail = QString::fromStdString(problem.shown().technical);
    // Moved only after the message and detail have been read from it.
    banner.problem = std::move(problem);
    if (location && operation == TransferIssue::Operation::open &&
        core::ErrorExplainer::needsTerminal(issue)) {
        // The way out its text names: another application for the item, chosen in its pane.
        auto openWithOther = [item = *location, code = issue.technicalCode()] {
            Log::info(LogCategory::ui, "Problem remedy",
                      LogParams{{"action", "openWithOther(path: " + item.path() + ")"}, {"code", code}});
            auto& controller = IssueActionPerformer::mainWindowController();
            if (auto* window = controller ? controller() : nullptr) {
                window->openWithOther(item);
            }
        };
        banner.actions.push_back(
            {.title = L("Open With Other Application…"), .handler = std::move(openWithOther)});
    }
    auto id = banner.id;
    push(std::move(banner));

    QPointer<ErrorCenter> self(this);
    explainFully(issue, presentation, this, [self, id](core::IssueExplanation explanation) {
        if (!self) {
            return;
        }
        // Searched by identifier, not by position: while the explanation was being made, older
        // banners may have left and moved this one forward.
        auto found = std::find_if(self->banners_.begin(), self->banners_.end(),
                                  [&](const Banner& banner) { return banner.id == id; });
        if (found == self->banners_.end() || !found->problem) {
            return; // dismissed or pushed out meanwhile
        }
        // The probes may have added facts after the issue was scrubbed, so the full explanation
        // needs a scrub of its own.
        keepSecretsOut(explanation);
        // Only the problem receives the full text; the banner's own message and detail keep the
        // quick one.
        found->problem->explanation = std::move(explanation);
        emit self->bannerChanged(id);
    });
}

QUuid ErrorCenter::notice(const QString& title, const QString& message, std::vector<BannerAction> actions)
{
    // This scrubbed copy is for the log alone; the banner takes the original title and push scrubs
    // it.
    auto shownTitle = title;
    scrub(shownTitle);
    Log::info(LogCategory::ui, "Notice shown to user", LogParams{{"title", shownTitle.toStdString()}});
    Banner banner;
    banner.kind = Kind::warning;
    banner.title = title;
    banner.message = message;
    banner.actions = std::move(actions);
    auto id = banner.id;
    push(std::move(banner));
    return id;
}

void ErrorCenter::dismiss(const QUuid& id)
{
    // Comparing sizes keeps the signal quiet when nothing was removed, for example when the info
    // timer fires for a banner the user has already closed.
    auto before = banners_.size();
    std::erase_if(banners_, [&](const Banner& banner) { return banner.id == id; });
    if (banners_.size() != before) {
        emit bannersChanged();
    }
}

void ErrorCenter::explainFully(const TransferIssue& issue, const core::ExplainPresentation& presentation,
                               QObject* receiver, std::function<void(core::IssueExplanation)> done)
{
    // The provider of a connected server is looked up here, never connected: a server that is not
    // connected has nothing to add, and the explanation is made from the issue's own facts.
    std::shared_ptr<FileProvider> provider;
    // A missing fact, malformed text (which parses to a null identifier) or an absent registry
    // leaves the provider null, and the explanation is still made.
    if (auto found = issue.facts.find(IssueFact::serverID); found != issue.facts.end()) {
        auto serverID = QUuid::fromString(QString::fromStdString(found->second));
        if (!serverID.isNull()) {
            if (auto registry = ProviderResolution::installed()) {
                provider = registry->provider(serverID);
            }
        }
    }
    // The worker captures the issue by value and shares ownership of the provider, so neither
    // depends on the caller or the registry while the probe runs.
    runOffMainThread(
        receiver, std::stop_token{},
        [issue, presentation, provider] {
            auto probed = issue;
            // The cast of a null provider gives null, so one test covers both no provider and one
            // that cannot probe. An issue that is itself a connection loss is not probed.
            if (auto* probing = dynamic_cast<ProblemProbing*>(provider.get());
                probing && !issue.isConnectionLoss()) {
                for (auto& [key, value] : probing->probeFacts(issue)) {
                    probed.facts.try_emplace(key, value); // the issue's own facts win
                }
            }
            return core::ErrorExplainer::explain(probed, presentation);
        },
        [done = std::move(done)](Outcome<core::IssueExplanation> explanation) {
            // On failure `done` is not called at all; a banner from report then keeps its quick
            // explanation.
            if (explanation.succeeded()) {
                done(std::move(explanation.value()));
            }
        });
}

} // namespace sorvel::app
