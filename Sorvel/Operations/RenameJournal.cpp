#include "Sorvel/Operations/RenameJournal.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

namespace {

constexpr const char* listKey = "pendingRenames";

nlohmann::json encode(const std::vector<RenameJournal::Entry>& entries)
{
    auto list = nlohmann::json::array();
    for (const auto& entry : entries) {
        list.push_back({{"batch", uuidText(entry.batch)},
                        {"folder", entry.folder},
                        {"temporary", PathCoding::encode(entry.temporary)},
                        {"original", PathCoding::encode(entry.original)}});
    }
    return {{listKey, list}};
}

std::vector<RenameJournal::Entry> decode(const std::string& text)
{
    const auto document = nlohmann::json::parse(text);
    const auto& list = JSONFields::member(JSONFields::object(document, "journal"), listKey);
    if (!list.is_array()) {
        throw DecodingError(std::string(listKey) + " is not a list.");
    }
    std::vector<RenameJournal::Entry> entries;
    for (const auto& item : list) {
        const auto& object = JSONFields::object(item, "entry");
        RenameJournal::Entry entry;
        entry.batch = JSONFields::uuid(object, "batch");
        entry.folder = JSONFields::member(object, "folder").get<FileLocation>();
        entry.temporary = PathCoding::decode(JSONFields::string(object, "temporary"));
        entry.original = PathCoding::decode(JSONFields::string(object, "original"));
        // Only our own hidden names are ever renamed back, and only to a plain name in that folder.
        FileNameValidator::validate(entry.temporary);
        FileNameValidator::validate(entry.original);
        if (entry.temporary.rfind(".sorvel-rename-", 0) != 0) {
            throw DecodingError("Not a temporary name of a rename: " + entry.temporary);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool isAlreadyExists(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SorvelError& e) {
        return e.kind() == SorvelError::Kind::alreadyExists;
    } catch (...) {
    }
    return TransferIssue::underlyingPOSIX(error) == EEXIST;
}

} // namespace

RenameJournal::RenameJournal(std::string path) : path_(std::move(path)) {}

RenameJournal& RenameJournal::shared()
{
    static auto* journal = new RenameJournal(AppPaths::applicationSupport() + "/" + fileName);
    return *journal;
}

std::vector<RenameJournal::Entry> RenameJournal::read()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return decode(text.str());
    } catch (const std::exception& error) {
        // Kept for whoever wants to look; the items it named keep their hidden names.
        const auto aside = path_ + ".bad";
        ::rename(path_.c_str(), aside.c_str());
        Log::warning(LogCategory::fileOps, "Unreadable rename journal set aside",
                     LogParams{{"path", path_}, {"keptAs", aside}, {"error", error.what()}});
        return {};
    }
}

void RenameJournal::write(const std::vector<Entry>& entries)
{
    if (entries.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            Log::warning(LogCategory::fileOps, "Rename journal not cleared",
                         LogParams{{"path", path_}, {"errno", std::to_string(errno)}});
        }
        return;
    }
    platform::writeDocument(path_, encode(entries).dump(2) + "\n");
}

void RenameJournal::add(const std::vector<Entry>& entries)
{
    std::lock_guard lock(mutex_);
    auto all = read();
    all.insert(all.end(), entries.begin(), entries.end());
    write(all);
}

void RenameJournal::finish(const QUuid& batch, const std::vector<Entry>& stillHidden)
{
    std::lock_guard lock(mutex_);
    auto all = read();
    std::erase_if(all, [&](const Entry& entry) {
        return entry.batch == batch &&
               std::find(stillHidden.begin(), stillHidden.end(), entry) == stillHidden.end();
    });
    try {
        write(all);
    } catch (const std::exception& error) {
        Log::warning(LogCategory::fileOps, "Rename journal not updated",
                     LogParams{{"path", path_}, {"error", error.what()}});
    }
}

std::vector<RenameJournal::Entry> RenameJournal::entries()
{
    std::lock_guard lock(mutex_);
    return read();
}

RenameJournal::Recovery RenameJournal::recover(const core::FileOperationEngine& engine,
                                               const ProviderResolver& resolveProvider)
{
    Recovery recovery;
    const auto pending = entries();
    for (const auto& entry : pending) {
        try {
            auto provider = resolveProvider(entry.folder);
            const auto hidden = entry.folder.appending(entry.temporary);
            if (!provider->exists(hidden)) {
                // It never took the hidden name, or it has its new name already: nothing is hidden.
                recovery.restored.push_back(entry);
                continue;
            }
            if (provider->exists(entry.folder.appending(entry.original))) {
                recovery.keptHidden.push_back(entry);
                continue;
            }
            // The engine's rename never replaces: a name taken in the meantime fails here.
            engine.rename(provider->stat(hidden), entry.original);
            recovery.restored.push_back(entry);
        } catch (...) {
            const auto error = std::current_exception();
            (isAlreadyExists(error) ? recovery.keptHidden : recovery.deferred).push_back(entry);
            Log::warning(LogCategory::fileOps, "Interrupted rename not undone",
                         LogParams{{"folder", entry.folder.path()}, {"name", entry.temporary}}, error);
        }
    }
    std::lock_guard lock(mutex_);
    auto all = read();
    std::erase_if(all, [&](const Entry& entry) {
        return std::find(pending.begin(), pending.end(), entry) != pending.end() &&
               std::find(recovery.deferred.begin(), recovery.deferred.end(), entry) ==
                   recovery.deferred.end();
    });
    try {
        write(all);
    } catch (const std::exception& error) {
        Log::warning(LogCategory::fileOps, "Rename journal not updated",
                     LogParams{{"path", path_}, {"error", error.what()}});
    }
    return recovery;
}

} // namespace sorvel::app
