#include "SorvelLog/Access/FullDiskAccess.h"

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::FullDiskAccess {

std::string_view rawValue(Status status)
{
    switch (status) {
    case Status::granted:
        return "granted";
    case Status::denied:
        return "denied";
    case Status::undetermined:
        return "undetermined";
    }
    return "undetermined";
}

std::optional<Status> statusFromRaw(std::string_view raw)
{
    for (auto s : {Status::granted, Status::denied, Status::undetermined}) {
        if (rawValue(s) == raw) {
            return s;
        }
    }
    return std::nullopt;
}

Status probe()
{
    Log::info(LogCategory::tcc, "Full Disk Access probe", LogParams{{"result", "granted"}});
    return Status::granted;
}

bool isTCCProtectedLocation(const std::string&) { return false; }

} // namespace sorvel::FullDiskAccess
