#include "SorvelDiskUsageUI/Source/DiskUsageTarget.h"

namespace sorvel::diskusage {

std::string DiskUsageTarget::logText() const
{
    return (kind == Kind::volume ? "volume:" : "folder:") + value;
}

} // namespace sorvel::diskusage

std::size_t std::hash<sorvel::diskusage::DiskUsageTarget>::operator()(
    const sorvel::diskusage::DiskUsageTarget& target) const noexcept
{
    // The case first, then the text, so volume("x") and folder("x") hash apart.
    std::size_t seed = static_cast<std::size_t>(target.kind);
    return seed * 0x9E3779B97F4A7C15ull ^ std::hash<std::string>{}(target.value);
}
