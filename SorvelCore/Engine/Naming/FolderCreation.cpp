// New folder: the name checked, or a free default chosen, and the place checked before anything is
// created; the record that undoes it returned.
#include "SorvelCore/Engine/Naming/FolderCreation.h"

#include <chrono>
#include <set>
#include <utility>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/LoggedStep.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

OperationResult FolderCreation::run(const FileLocation& in, const std::string& name) const
{
    const auto folder = FileOperationEngine::resolved(in);
    LogParams params{{"directory", FileOperationEngine::logPath(folder)}, {"name", name}};
    return loggedStep("operation.createFolder", std::move(params), [&](ActionToken& action) {
        const auto start = std::chrono::steady_clock::now();
        auto owner = engine_.provider(folder);
        std::string chosen = name;
        if (name.empty()) {
            std::set<std::string> taken;
            for (const auto& entry : owner->list(folder, true)) {
                taken.insert(entry.name);
            }
            chosen = NameUtil::unique(FileOperationEngine::defaultFolderName(), taken,
                                      FileOperationEngine::isCaseInsensitive(folder));
        } else {
            FileNameValidator::validate(name);
        }
        const auto target = folder.appending(chosen);
        if (owner->exists(target)) {
            throw SorvelError::alreadyExists(chosen);
        }
        owner->createDirectory(target);
        action.succeed({{"created", FileOperationEngine::logPath(target)}});
        return singleItemResult(UndoRecord::createdFolder(target), target, start);
    });
}

} // namespace sorvel::core
