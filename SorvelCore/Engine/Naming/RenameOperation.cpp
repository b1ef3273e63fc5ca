// Rename: one item's new name checked, and the place, before anything moves; the record that undoes
// it returned.
#include "SorvelCore/Engine/Naming/RenameOperation.h"

#include <chrono>
#include <utility>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/LoggedStep.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

OperationResult RenameOperation::run(const FileItem& item, const std::string& newName) const
{
    const auto location = FileOperationEngine::resolved(item.location);
    LogParams params{{"path", FileOperationEngine::logPath(location)}, {"newName", newName}};
    return loggedStep("operation.rename", std::move(params), [&](ActionToken& action) {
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
        auto owner = engine_.provider(location);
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
        action.succeed({{"newPath", FileOperationEngine::logPath(target)}});
        return singleItemResult(UndoRecord::renamed(location, target), target, start);
    });
}

} // namespace sorvel::core
