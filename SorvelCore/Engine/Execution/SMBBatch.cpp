// A run of local items copied or moved onto an SMB mount in one batch of the local provider, which
// uploads them over SMB2 directly; the run counts as one progress unit and is recorded item by item.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <unordered_set>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Execution/LocalCopying.h"
#include "SorvelCore/Local/LocalFileProvider.h"

namespace sorvel::core {

bool FileOperationEngine::transferLocalSMBBatch(const std::vector<BatchItem>& items, const FileLocation& into,
                                                FileOperationKind kind, FileProvider& local, ExecState& state,
                                                ProgressReporter& reporter, bool topLevel) const
{
    auto* real = dynamic_cast<LocalFileProvider*>(&local);
    auto* batch = dynamic_cast<LocalCopying*>(&local);
    if ((!real && !batch) || items.empty()) {
        return false;
    }
    std::vector<LocalCopying::CopyPair> pairs;
    std::int64_t count = 0;
    std::optional<std::int64_t> known = 0;
    for (const auto& item : items) {
        pairs.push_back({item.source, into.appending(item.name)});
        count += item.items.value_or(1);
        known = known && item.bytes ? std::optional(*known + *item.bytes) : std::nullopt;
    }
    const auto unit = reporter.beginUnit();
    const auto mark = state.reportedCount();
    const auto events = copyEvents(reporter, unit, count);

    std::optional<LocalCopyOutcome> outcome;
    bool declined = false;
    bool copied = attempt(state, TransferIssue::Stage::writeDestination, items.front().source,
                          pairs.front().destination, count, [&] {
                              if (real) {
                                  std::vector<std::pair<FileLocation, FileLocation>> plain;
                                  for (const auto& pair : pairs) {
                                      plain.emplace_back(pair.source, pair.destination);
                                  }
                                  outcome = real->copySMBBatch(plain, into, events);
                              } else {
                                  outcome = batch->copySMBBatch(pairs, into, events);
                              }
                              declined = !outcome;
                          });
    if (!copied || declined) {
        // Whatever the attempt counted is taken back: the items go one by one next.
        reporter.endUnit(unit, 0, 0);
        return false;
    }
    reporter.endUnit(unit, known ? known : std::optional(outcome->bytes), count);

    const std::unordered_set<std::string> failed(outcome->failedSources.begin(),
                                                 outcome->failedSources.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto& destination = pairs[i].destination;
        if (item.source.isLocal() && failed.contains(item.source.path())) {
            continue;
        }
        if (kind == FileOperationKind::move &&
            removeMovedOriginal(item.source, destination, outcome, local, state)) {
            state.moved.push_back({item.source, destination});
        } else {
            state.copied.push_back(destination);
        }
        if (topLevel) {
            state.created.push_back(destination);
        }
    }
    if (!topLevel) {
        return true;
    }
    if (!outcome->failedSources.empty() || outcome->rootFailed) {
        state.bytes += outcome->bytes;
        state.items += outcome->items;
    } else {
        state.addCompleted(known ? known : std::optional(outcome->bytes), count, state.reportedSince(mark));
    }
    return true;
}

} // namespace sorvel::core
