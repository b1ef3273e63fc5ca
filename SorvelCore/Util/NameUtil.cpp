#include "SorvelCore/Util/NameUtil.h"

#include <QString>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::core::NameUtil {

namespace {
std::string lower(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}
} // namespace

std::string unique(const std::string& wanted, const std::set<std::string>& taken, bool caseInsensitive)
{
    std::set<std::string> folded;
    if (caseInsensitive) {
        for (const auto& name : taken) {
            folded.insert(lower(name));
        }
    }
    const auto& set = caseInsensitive ? folded : taken;
    auto isTaken = [&](const std::string& candidate) {
        return set.contains(caseInsensitive ? lower(candidate) : candidate);
    };
    std::string candidate = wanted;
    while (isTaken(candidate)) {
        candidate = RemotePath::uniqueName(candidate, {candidate});
    }
    return candidate;
}

} // namespace sorvel::core::NameUtil
