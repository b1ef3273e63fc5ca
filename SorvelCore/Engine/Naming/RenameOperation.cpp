// New folder and rename: single-item steps that check the name and the place before anything is
// created or moved, and return the record that undoes them.
#include <chrono>
#include <set>

#include <QString>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Helpers/LoggedStep.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OperationResult oneItem(UndoRecord undo, const FileLocation& created, std::chrono::steady_clock::time_point start)
{
    OperationResult result;
    result.undo = std::move(undo);
    result.createdLocations = {created};
    result.items = 1;
    result.duration = secondsSince(start);
    return result;
}

} // namespace

OperationResult FileOperationEngine::createFolder(const FileLocation& in, const std::string& name) const
{
    const auto folder = resolved(in);
    return loggedStep("operation.createFolder", {{"directory", logPath(folder)}, {"name", name}}, [&](ActionToken& action) {
        const auto start = std::chrono::steady_clock::now();
        auto owner = provider(folder);
        std::string chosen = name;
        if (name.empty()) {
            std::set<std::string> taken;
            for (const auto& entry : owner->list(folder, true)) {
                taken.insert(entry.name);
            }
            chosen = NameUtil::unique(defaultFolderName(), taken, isCaseInsensitive(folder));
        } else {
            FileNameValidator::validate(name);
        }
        const auto target = folder.appending(chosen);
        if (owner->exists(target)) {
            throw SorvelError::alreadyExists(chosen);
        }
        owner->createDirectory(target);
        action.succeed({{"created", logPath(target)}});
        return oneItem(UndoRecord::createdFolder(target), target, start);
    });
}

OperationResult FileOperationEngine::rename(const FileItem& item, const std::string& newName) const
{
    const auto location = resolved(item.location);
    return loggedStep("operation.rename", {{"path", logPath(location)}, {"newName", newName}}, [&](ActionToken& action) {
        const auto start = std::chrono::steady_clock::now();
        FileNameValidator::validate(newName);
        if (newName == item.name) {
            return OperationResult{};
        }
        auto parent = location.parent();
        if (!parent) {
            throw SorvelError::unsupported("rename /");
        }
        const auto target = parent->appending(newName);
        auto owner = provider(location);
        if (NameUtil::caseKey(newName) != NameUtil::caseKey(item.name)) {
            if (owner->exists(target)) {
                throw SorvelError::alreadyExists(newName);
            }
        } else if (location.isRemote()) {
            // A case-sensitive server may hold a second item that differs only in case.
            for (const auto& entry : owner->list(*parent, true)) {
                if (entry.name == newName) {
                    throw SorvelError::alreadyExists(newName);
                }
            }
        }
        owner->move(location, target);
        action.succeed({{"newPath", logPath(target)}});
        return oneItem(UndoRecord::renamed(location, target), target, start);
    });
}

} // namespace sorvel::core
