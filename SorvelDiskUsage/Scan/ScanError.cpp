// The scan error's text comes from the module's string table, filled with the path and errno text.
#include "SorvelDiskUsage/Scan/ScanError.h"

#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"

namespace sorvel::diskusage {

ScanError::ScanError(Kind kind, std::string path, std::int32_t code)
    : kind_(kind), path_(std::move(path)), code_(code),
      description_(L10n::format("error.rootUnreadable", {path_, POSIXText::message(code_)}))
{
}

ScanError ScanError::rootUnreadable(std::string path, std::int32_t code)
{
    return ScanError(Kind::rootUnreadable, std::move(path), code);
}

std::string ScanError::errorDescription() const
{
    return description_;
}

ErrorIdentity ScanError::issueIdentity() const
{
    return ErrorIdentity::posix(code_, path_);
}

} // namespace sorvel::diskusage
