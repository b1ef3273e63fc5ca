// What a retry of a finished copy, move, deletion or move to the Trash does again, worked out from the
// operation's origin and its open issues alone: an item whose container is redone is not redone twice,
// and a lost connection or an unplaceable problem redoes the operation from its top-level items.
#include "SorvelCore/Engine/Retry/RetryPlanner.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"

namespace sorvel::core {

namespace {
// Composed form, so that an "é" stored as one code point equals one stored as "e" plus a combining
// accent. The path comparisons below go through it, since the same name can reach the plan in
// either form.
QString canonical(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

bool sameText(const std::string& a, const std::string& b)
{
    return canonical(a) == canonical(b);
}

// Never a path inside itself; everything absolute lies inside "/".
bool liesInside(const std::string& p, const std::string& q)
{
    auto path = canonical(p);
    auto top = canonical(q);
    if (top == "/") {
        return path.startsWith('/') && path != top;
    }
    // The added slash keeps "/a/bc" from counting as inside "/a/b".
    return path.startsWith(top + '/');
}

bool atOrInside(const std::string& p, const std::string& q)
{
    return sameText(p, q) || liesInside(p, q);
}

// Length in user-perceived characters, the sort key of plan(). Each boundary after the start
// closes one character, so a composed and a decomposed "é" both count as 1 and the spelling of a
// name does not change its place in the order.
std::size_t graphemes(const std::string& text)
{
    auto string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// One item to transfer again. Without a name it arrives under its own; merging marks an item whose
// namesake was already created by the first run, so that the retry goes into it.
struct Entry {
    FileLocation source;
    FileLocation folder;
    std::optional<std::string> name;
    bool replacing = false;
    bool merging = false;
};

// An original kept because it changed while it was copied: its copy holds the earlier state.
bool changedOriginal(const TransferIssue& issue)
{
    return issue.stage == TransferIssue::Stage::removeSource && issue.domain == IssueDomain::sorvel &&
           issue.code == static_cast<std::int64_t>(SorvelIssueCode::originalChanged);
}

// The one server each side of the operation may have. An issue records just a path and whether it
// is remote, so locate() needs these to make a location of it, and gives none for a remote path on
// a side without a server.
struct Servers {
    std::optional<QUuid> source;
    std::optional<QUuid> destination;

    std::optional<FileLocation> locate(const std::string& path, bool remote,
                                       const std::optional<QUuid>& server) const
    {
        if (!remote) {
            return FileLocation::local(path);
        }
        if (!server) {
            return std::nullopt;
        }
        return FileLocation::remote(*server, path);
    }
};

std::optional<std::string> nameFor(const RetryOrigin& origin, const FileLocation& source)
{
    auto found = origin.destinationNames.find(source);
    return found == origin.destinationNames.end() ? std::nullopt : std::optional(found->second);
}

// An entry lies within another source when it is not that location but its path is or lies inside it.
bool within(const FileLocation& location, const FileLocation& container)
{
    return !(location == container) && atOrInside(location.path(), container.path());
}

// The entries that the open issues redo; `redoAll` is set when one of them asks for the whole
// operation again.
std::vector<Entry> issueEntries(const RetryOrigin& origin, const std::vector<const TransferIssue*>& open,
                                const Servers& servers, RetryPlan& plan, bool& redoAll)
{
    std::vector<Entry> entries;
    for (const auto* issue : open) {
        plan.retried.push_back(issue->id());
        // None of these points at one item that could be redone alone, so the top-level items are
        // taken up again instead.
        if (issue->isConnectionLoss() || issue->stage == TransferIssue::Stage::scanDestination ||
            issue->sourcePath.empty()) {
            redoAll = true;
            continue;
        }
        // The dereference holds because plan() has already set aside remote source paths without a
        // server, and empty paths were handled just above.
        auto source = *servers.locate(issue->sourcePath, issue->sourceIsRemote, servers.source);
        if (changedOriginal(*issue) && issue->destinationPath && !issue->destinationPath->empty()) {
            // Removing it again would keep it again: it is moved again, over its own earlier copy, and
            // then removed by the same rule as the first time.
            if (auto d = servers.locate(*issue->destinationPath, issue->destinationIsRemote, servers.destination)) {
                entries.push_back({source, d->parent().value_or(*origin.destination), d->name(), true, false});
                continue;
            }
        }
        // The copy arrived and just the removal is left, so no transfer is planned. Without a
        // known destination path check.copy stays empty, and removeRetriedOriginal then refuses
        // and keeps the original.
        if (issue->stage == TransferIssue::Stage::removeSource) {
            plan.originalsToDelete.push_back(source);
            RetryPlan::OriginalCheck check;
            if (issue->destinationPath && !issue->destinationPath->empty()) {
                check.copy = servers.locate(*issue->destinationPath, issue->destinationIsRemote, servers.destination);
            }
            if (auto state = issue->facts.find(ArrivedOriginals::copiedStateFact); state != issue->facts.end()) {
                check.copiedState = state->second;
            }
            // With several issues for one source, the check of the first one is kept.
            plan.originalChecks.try_emplace(source, std::move(check));
            continue;
        }
        const bool replacing = issue->stage == TransferIssue::Stage::replaceExisting;
        if (issue->destinationPath && !issue->destinationPath->empty()) {
            if (auto d = servers.locate(*issue->destinationPath, issue->destinationIsRemote,
                                        servers.destination)) {
                // Goes back to the exact place the issue recorded: "/dst/photos/a.jpg" gives the
                // folder "/dst/photos" and the name "a.jpg", even where the operation's own
                // destination is "/dst".
                entries.push_back(
                    {source, d->parent().value_or(*origin.destination), d->name(), replacing, false});
                continue;
            }
        }
        // No usable destination path: the item goes to the operation's destination, under the name
        // planned for it there, if any.
        entries.push_back({source, *origin.destination, nameFor(origin, source), replacing, false});
    }

    return entries;
}

// The operation's top-level items redone whole, in place of the entries inside them.
void addWholeItems(const RetryOrigin& origin, std::vector<Entry>& entries)
{
    // Arrival is judged by the last path component alone, compared with the name each top-level
    // item was to get.
    std::vector<std::string> createdNames;
    for (const auto& location : origin.created) {
        createdNames.push_back(location.name());
    }
    std::vector<Entry> whole;
    for (const auto& item : origin.sources) {
        // What was skipped in the first run stays skipped.
        if (std::find(origin.skipped.begin(), origin.skipped.end(), item.location) !=
            origin.skipped.end()) {
            continue;
        }
        auto arrival = nameFor(origin, item.location).value_or(item.name);
        bool arrived = std::any_of(createdNames.begin(), createdNames.end(),
                                   [&](const std::string& name) { return sameText(name, arrival); });
        // An arrived item that is not navigable is finished. A navigable one may hold just part of
        // its content, so it is done again with merging set; an item that did not arrive goes
        // without it.
        if (arrived && !item.isNavigable()) {
            continue;
        }
        whole.push_back(
            {item.location, *origin.destination, nameFor(origin, item.location), false, arrived});
    }
    // An entry for "/src/Docs/a.txt" goes when "/src/Docs" is redone whole, since that transfer
    // brings it along.
    std::erase_if(entries, [&](const Entry& entry) {
        return std::any_of(whole.begin(), whole.end(),
                           [&](const Entry& w) { return within(entry.source, w.source); });
    });
    // Where an entry names the very same item, the entry stays: it carries the recorded
    // destination and the replacing flag, which the whole item lacks. This runs after the step
    // above, which needs the full list of whole items.
    std::erase_if(whole, [&](const Entry& w) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.source == w.source; });
    });
    entries.insert(entries.end(), whole.begin(), whole.end());
}

// Needs origin.destination to be set, which plan() checks before the call. Entries come from the
// issues first, then from the top-level items if the run was cut short or an issue asks for it,
// and are at last grouped into one transfer per destination folder.
void planTransfers(const RetryOrigin& origin, const std::vector<const TransferIssue*>& open,
                   const Servers& servers, RetryPlan& plan)
{
    const auto kind =
        origin.kind == RetryOrigin::Kind::move ? FileOperationKind::move : FileOperationKind::copy;
    bool redoAll = !origin.completed;
    auto entries = issueEntries(origin, open, servers, plan, redoAll);
    if (redoAll) {
        addWholeItems(origin, entries);
    }

    for (const auto& entry : entries) {
        auto transfer =
            std::find_if(plan.transfers.begin(), plan.transfers.end(),
                         [&](const RetryPlan::Transfer& t) { return t.destination == entry.folder; });
        if (transfer == plan.transfers.end()) {
            // Positional, in the order of Transfer's members; a member added or moved there has to
            // be followed here.
            plan.transfers.push_back({kind, {}, entry.folder, {}, {}, {}, {}});
            transfer = plan.transfers.end() - 1;
        }
        // Names and flags are keyed by source, so a source is taken once per folder and its first
        // entry decides them.
        if (std::find(transfer->sources.begin(), transfer->sources.end(), entry.source) !=
            transfer->sources.end()) {
            continue;
        }
        transfer->sources.push_back(entry.source);
        // A name is recorded just where it differs from the source's own, composed and decomposed
        // spellings counting as equal.
        if (entry.name && !sameText(*entry.name, entry.source.name())) {
            transfer->names[entry.source] = *entry.name;
        }
        if (entry.replacing) {
            transfer->replacing.insert(entry.source);
        }
        if (entry.merging) {
            transfer->merging.insert(entry.source);
        }
        if (kind == FileOperationKind::move) {
            for (const auto& item : origin.sources) {
                // For "/src/Docs/x/a.txt" moved out of the item "/src/Docs", this lets
                // removeEmptiedFolders take away "x" and then "Docs", if they are empty, and go no
                // higher.
                if (item.isNavigable() && within(entry.source, item.location)) {
                    transfer->emptiedUpTo.emplace(entry.source, item.location);
                    break;
                }
            }
        }
    }
}

// Each location is paired with the issue that named it, or with null when it comes from the
// top-level items, because the choice between Trash and noTrash below depends on the issue.
void planRemovals(const RetryOrigin& origin, const std::vector<const TransferIssue*>& open,
                  const Servers& servers, RetryPlan& plan)
{
    bool redoAll = !origin.completed;
    std::vector<std::pair<FileLocation, const TransferIssue*>> pairs;
    for (const auto* issue : open) {
        plan.retried.push_back(issue->id());
        if (issue->isConnectionLoss() || issue->sourcePath.empty()) {
            redoAll = true;
            continue;
        }
        pairs.emplace_back(*servers.locate(issue->sourcePath, issue->sourceIsRemote, servers.source), issue);
    }
    // With sources "/a" and "/b" and issues on "/a/x" and "/b", the pair for "/a/x" is dropped,
    // "/b" keeps its issue, and "/a" is appended without one.
    if (redoAll) {
        std::erase_if(pairs, [&](const auto& pair) {
            return std::any_of(origin.sources.begin(), origin.sources.end(),
                               [&](const FileItem& item) { return within(pair.first, item.location); });
        });
        for (const auto& item : origin.sources) {
            if (std::none_of(pairs.begin(), pairs.end(),
                             [&](const auto& pair) { return pair.first == item.location; })) {
                pairs.emplace_back(item.location, nullptr);
            }
        }
    }
    for (const auto& [location, issue] : pairs) {
        if (origin.kind == RetryOrigin::Kind::delete_) {
            // A deletion needs no further distinction. For the Trash, a location without an issue
            // is simply tried again, while one whose issue is explained as noTrash is listed
            // apart.
            plan.toDelete.push_back(location);
        } else if (issue && ErrorExplainer::problem(*issue, ExplainerFacts::fromIssueFacts(*issue)) ==
                                ProblemID::noTrash) {
            plan.noTrash.push_back(location);
        } else {
            plan.toTrash.push_back(location);
        }
    }
}
} // namespace

// Sorts the issues so that containers come first, sets aside those a retry cannot help, folds
// those inside an open one into it, and hands the rest to the planner for the kind of operation.
// The lists hold pointers into the caller's issues, while the plan keeps just their ids.
RetryPlan RetryPlanner::plan(const RetryOrigin& origin, const std::vector<TransferIssue>& issues)
{
    RetryPlan plan;
    Servers servers;
    // The sources share one provider, so the first remote one names the server for all.
    for (const auto& item : origin.sources) {
        if (item.location.isRemote()) {
            servers.source = item.location.serverID();
            break;
        }
    }
    if (origin.destination && origin.destination->isRemote()) {
        servers.destination = origin.destination->serverID();
    }

    std::vector<const TransferIssue*> sorted;
    for (const auto& issue : issues) {
        sorted.push_back(&issue);
    }
    // A container's path is shorter than the paths inside it, so "/a/b" comes before "/a/b/c.txt"
    // and is already in open when the inner issue is tested below. Being stable, the sort keeps
    // issues of equal length in the order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TransferIssue* a, const TransferIssue* b) {
        return graphemes(a->sourcePath) < graphemes(b->sourcePath);
    });

    std::vector<const TransferIssue*> open;
    for (const auto* issue : sorted) {
        // A path marked remote that no server of the operation can hold cannot be redone from here.
        bool unplaceable = (issue->sourceIsRemote && !servers.source && !issue->sourcePath.empty()) ||
                           (issue->destinationIsRemote && !servers.destination && issue->destinationPath &&
                            !issue->destinationPath->empty());
        // An item kept aside by an incomplete replacement is the user's to restore or remove; doing the
        // operation again gives it no work of its own.
        const bool keptAside = issue->domain == IssueDomain::sorvel &&
                               issue->code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
        // Sorted out before the covering test, so an issue that is not retried can never stand in
        // for one inside it.
        if (issue->stage == TransferIssue::Stage::setAttributes || unplaceable || keptAside) {
            plan.notRetried.push_back(issue->id());
            continue;
        }
        // The test for an empty outer path is needed: with the slash added it would become "/" and
        // cover every absolute path. Two issues on the same path do not cover each other.
        bool covered = std::any_of(open.begin(), open.end(), [&](const TransferIssue* outer) {
            return !outer->sourcePath.empty() && !sameText(outer->sourcePath, issue->sourcePath) &&
                   liesInside(issue->sourcePath, outer->sourcePath);
        });
        if (covered) {
            // Counted as retried, because redoing the container redoes this item too.
            plan.retried.push_back(issue->id());
            continue;
        }
        open.push_back(issue);
    }

    switch (origin.kind) {
    case RetryOrigin::Kind::copy:
    case RetryOrigin::Kind::move:
        if (origin.destination) {
            planTransfers(origin, open, servers, plan);
        }
        break;
    case RetryOrigin::Kind::delete_:
    case RetryOrigin::Kind::trash:
        planRemovals(origin, open, servers, plan);
        break;
    }
    return plan;
}

} // namespace sorvel::core
