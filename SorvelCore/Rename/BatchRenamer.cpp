// The batch rename as engine steps, with the names of a swap parked under temporary names.
#include "SorvelCore/Rename/BatchRenamer.h"

#include <chrono>
#include <set>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core::BatchRenamer {

namespace {

FileItem renamedItem(const FileItem& item, const FileLocation& now)
{
    FileItem moved = item;
    moved.location = now;
    moved.name = now.name();
    return moved;
}

} // namespace

std::variant<OperationResult, BatchRename::Problem> apply(const FileOperationEngine& engine, const FileLocation& folder,
                                                          const std::vector<FileItem>& items,
                                                          const BatchRename::Change& change)
{
    const auto start = std::chrono::steady_clock::now();
    const auto place = FileOperationEngine::resolved(folder);
    std::set<std::string> existing;
    for (const auto& entry : engine.provider(place)->list(place, true)) {
        existing.insert(entry.name);
    }
    std::vector<BatchRename::Entry> entries;
    for (const auto& item : items) {
        entries.push_back({item.name, item.isNavigable()});
    }
    auto checked = BatchRename::newNames(entries, change, existing,
                                         place.isLocal() ? BatchRename::rulesFor(place.path()) : BatchRename::NameRules{});
    if (auto* problem = std::get_if<BatchRename::Problem>(&checked)) {
        return *problem;
    }
    const auto& names = std::get<std::vector<std::string>>(checked);
    // A name that no item may take (a NUL, more than 255 bytes, "..") is refused before the first item
    // moves, not when the renames reach it and everything done has to be put back.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (names[i] != items[i].name) {
            FileNameValidator::validate(names[i]);
        }
    }

    // A new name that another item of the batch still holds is freed first: that item is parked.
    std::set<std::string> currentKeys;
    for (const auto& item : items) {
        currentKeys.insert(BatchRename::matchKey(item.name));
    }
    std::vector<UndoRecord> steps;
    std::vector<FileItem> now = items;
    OperationResult result;
    try {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool takesBatchName = names[i] != items[i].name &&
                                        BatchRename::matchKey(names[i]) != BatchRename::matchKey(items[i].name) &&
                                        currentKeys.contains(BatchRename::matchKey(names[i]));
            if (takesBatchName) {
                auto parked = engine.rename(now[i], platform::workingName(platform::WorkingKind::renamed));
                steps.push_back(*parked.undo);
                now[i] = renamedItem(now[i], steps.back().to);
            }
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto step = engine.rename(now[i], names[i]);
            if (step.undo) {
                steps.push_back(*step.undo);
                now[i] = renamedItem(now[i], step.undo->to);
                result.createdLocations.push_back(step.undo->to);
                ++result.items;
            }
        }
    } catch (...) {
        try {
            engine.undo(UndoRecord::composite(steps));
        } catch (...) {
            Log::warning(LogCategory::fileOps, "Batch rename could not be put back", std::nullopt,
                         std::current_exception());
        }
        throw;
    }
    if (!steps.empty()) {
        result.undo = UndoRecord::composite(std::move(steps));
    }
    result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace sorvel::core::BatchRenamer
