// A batch carried between two providers (upload, download, server to server): the replaced item of a
// download set aside and put back, an upload's replacement written under a hidden name and swapped into
// place, the arrived items recorded, and the originals of a move removed as far as they arrived.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>

#include <QString>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {
// Texts that are canonically equivalent count as equal; letter case counts.
std::string canonical(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

bool atOrBelow(const std::string& path, const std::string& top)
{
    return path == top || path.rfind(top + "/", 0) == 0;
}
} // namespace

std::optional<std::string> FileOperationEngine::sourcePath(const TransferIssue& issue, const BatchItem& item,
                                                           const FileLocation& into)
{
    const auto src = resolved(item.source).path();
    if (atOrBelow(canonical(issue.sourcePath), canonical(src))) {
        return issue.sourcePath;
    }
    if (!issue.destinationPath) {
        return std::nullopt;
    }
    const auto dst = canonical(resolved(into.appending(item.name)).path());
    const auto given = canonical(*issue.destinationPath);
    if (!atOrBelow(given, dst)) {
        return std::nullopt;
    }
    return src + given.substr(dst.size());
}

void FileOperationEngine::transferRemote(const std::vector<BatchItem>& items, const FileLocation& into,
                                         FileOperationKind kind, ExecState& state, ProgressReporter& reporter,
                                         bool topLevel) const
{
    if (items.empty()) {
        return;
    }
    const auto& first = items.front();
    std::optional<std::int64_t> known = 0;
    std::int64_t count = 0;
    for (const auto& item : items) {
        known = known && item.bytes ? std::optional(*known + *item.bytes) : std::nullopt;
        count += item.items.value_or(1);
    }
    reporter.setFile(first.name);
    const auto unit = reporter.beginUnit();
    UnitClosing closing(reporter, unit, known, count);

    // A download replaces on the local disk, where the old item can wait in the Trash.
    std::optional<SetAside> aside;
    if (into.isLocal() && first.replacing &&
        !attempt(state, TransferIssue::Stage::replaceExisting, first.source, *first.replacing,
                 first.items.value_or(1), [&] { aside = removeForReplace(*first.replacing, state); })) {
        transferRemote({items.begin() + 1, items.end()}, into, kind, state, reporter, topLevel);
        return;
    }
    auto putBackFirst = [&] {
        if (aside) {
            putBack(*aside, state);
            aside.reset();
        }
    };

    // On a server the transfer service would write over the old item; the new one travels under a hidden
    // name instead and takes the old one's place only once it is complete.
    std::vector<BatchItem> sent = items;
    std::vector<std::optional<std::string>> hiddenNames(items.size());
    if (!into.isLocal()) {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].replacing) {
                hiddenNames[i] = replaceStagingName();
                sent[i].name = *hiddenNames[i];
                sent[i].replacing.reset();
            }
        }
    }
    auto target = provider(into);
    auto dropHidden = [&] {
        for (const auto& name : hiddenNames) {
            if (name && target->exists(into.appending(*name))) {
                try {
                    target->removeItem(into.appending(*name));
                } catch (...) {
                    // A half-sent hidden copy is ours, not the user's; it costs only space.
                }
            }
        }
    };

    // An upload's originals are judged afterwards against what they were when they were sent.
    if (kind == FileOperationKind::move) {
        for (const auto& item : items) {
            if (item.source.isLocal()) {
                for (auto& object : offload([&] { return ArrivedOriginals::snapshot(item.source.path()); })) {
                    state.sentOriginals.insert_or_assign(object.source, std::move(object));
                }
            }
        }
    }
    const auto mark = state.reportedCount();
    const auto firstDestination = into.appending(first.name);
    bool done = false;
    try {
        done = attempt(state, TransferIssue::Stage::remote, first.source, firstDestination, count,
                       [&] { remoteTransfer(sent, into, unit, reporter, state); });
    } catch (...) {
        dropHidden();
        putBackFirst();
        throw;
    }
    if (!done) {
        dropHidden();
        putBackFirst();
        return;
    }
    const auto issues = state.reportedSince(mark);
    const bool lenient = [] {
        auto context = TransferContext::current();
        return context && context->continueOnError();
    }();

    // An item with problems of its own arrived only in part: what it replaced is all that holds the rest,
    // so it is not deleted for good.
    auto partial = [&](const BatchItem& item) {
        return std::any_of(issues.begin(), issues.end(), [&](const TransferIssue& issue) {
            return issue.stage != TransferIssue::Stage::setAttributes &&
                   issue.stage != TransferIssue::Stage::removeSource && sourcePath(issue, item, into);
        });
    };

    std::vector<bool> missing(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!hiddenNames[i]) {
            continue;
        }
        const auto hidden = into.appending(*hiddenNames[i]);
        const auto destination = into.appending(items[i].name);
        if (!target->exists(hidden)) {
            missing[i] = true;
            continue;
        }
        std::optional<FileLocation> old;
        bool placed = attempt(state, TransferIssue::Stage::replaceExisting, items[i].source, destination,
                              items[i].items.value_or(1), [&] {
                                  if (!old && target->exists(destination)) {
                                      old = into.appending(replaceStagingName());
                                      target->move(destination, *old);
                                  }
                                  target->move(hidden, destination);
                              });
        if (!placed) {
            missing[i] = true;
            if (old) {
                try {
                    target->move(*old, destination);
                } catch (...) {
                    keepSetAside({*old, destination}, state);
                }
            }
            try {
                target->removeItem(hidden);
            } catch (...) {
                // As above: only our own hidden copy.
            }
        } else if (old && partial(items[i])) {
            keepSetAside({*old, destination}, state);
        } else if (old) {
            try {
                target->removeItem(*old);
            } catch (...) {
                Log::warning(LogCategory::fileOps, "Replaced item left under its hidden name",
                             LogParams{{"path", logPath(*old)}}, std::current_exception());
            }
        }
    }

    std::vector<const BatchItem*> arrived;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto destination = into.appending(item.name);
        if (missing[i] || (lenient && !target->exists(destination))) {
            if (item.source == first.source) {
                putBackFirst();
            }
            continue;
        }
        if (aside && item.source == first.source) {
            if (partial(item)) {
                keepSetAside(*aside, state);
            } else {
                commitReplace(*aside, state);
            }
            aside.reset();
        }
        if (kind == FileOperationKind::move) {
            state.moved.push_back({item.source, destination});
        } else {
            state.copied.push_back(destination);
        }
        if (topLevel) {
            state.created.push_back(destination);
        }
        if (item.replacing && !into.isLocal()) {
            state.notes.push_back(replacedPermanentlyNote(item.replacing->name()));
        }
        if (topLevel) {
            std::vector<TransferIssue> problems;
            for (const auto& issue : issues) {
                if (sourcePath(issue, item, into)) {
                    problems.push_back(issue);
                }
            }
            state.addCompleted(item.bytes, item.items.value_or(1), problems);
        }
        arrived.push_back(&item);
    }
    putBackFirst();
    if (kind != FileOperationKind::move) {
        return;
    }

    // Every arrived item went down as moved. One whose original is left whole is a copy instead: undoing
    // it removes only the copy, where moving it back would find the original still in its place.
    auto keptWhole = [&](std::size_t from, std::size_t to) {
        for (auto i = from; i < to; ++i) {
            const auto destination = into.appending(arrived[i]->name);
            std::erase(state.moved, MovePair{arrived[i]->source, destination});
            state.copied.push_back(destination);
        }
    };

    std::vector<std::string> failedPaths;
    for (const auto& issue : issues) {
        if (issue.stage == TransferIssue::Stage::setAttributes ||
            issue.stage == TransferIssue::Stage::removeSource) {
            continue;
        }
        std::vector<std::string> found;
        for (const auto& item : items) {
            if (auto path = sourcePath(issue, item, into)) {
                found.push_back(*path);
            }
        }
        if (found.empty()) {
            Log::notice(
                LogCategory::fileOps, "Originals kept: a problem concerns an unknown item",
                LogParams{{"source", issue.sourcePath}, {"destination", issue.destinationPath.value_or("")}});
            keptWhole(0, arrived.size());
            return;
        }
        failedPaths.insert(failedPaths.end(), found.begin(), found.end());
    }

    std::size_t next = 0;
    bool inPart = false;
    try {
        for (; next < arrived.size(); ++next) {
            inPart = false;
            checkpoint();
            const auto* item = arrived[next];
            const auto src = resolved(item->source).path();
            std::vector<std::string> under;
            for (const auto& path : failedPaths) {
                if (atOrBelow(path, src)) {
                    under.push_back(path);
                }
            }
            if (std::find(under.begin(), under.end(), src) != under.end()) {
                keptWhole(next, next + 1);
                continue;
            }
            // Every removal, whole or in part, goes through the walk that checks what arrived first. A
            // move that leaves only what failed behind stays a move, as within one provider.
            inPart = !under.empty();
            if (!removeTransferredOriginals(item->source, into.appending(item->name), under, state) &&
                !inPart) {
                keptWhole(next, next + 1);
            }
        }
    } catch (...) {
        // The removals end here: a whole removal that threw failed, and the originals not reached yet
        // stay whole.
        keptWhole(inPart ? next + 1 : next, arrived.size());
        throw;
    }
}

} // namespace sorvel::core
