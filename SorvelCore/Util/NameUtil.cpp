#include "SorvelCore/Util/NameUtil.h"

#include <QString>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::core::NameUtil {

std::string caseKey(const std::string& name)
{
    const auto text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const auto bytes = text.toUtf8();
    // Invalid bytes would all decode to the same replacement character and meet each other.
    if (bytes.size() != static_cast<qsizetype>(name.size()) || name.compare(0, name.size(), bytes.constData(),
                                                                           static_cast<std::size_t>(bytes.size())) != 0) {
        return name;
    }
    return text.toLower().toStdString();
}

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return caseKey(a) == caseKey(b);
}

std::string unique(const std::string& wanted, const std::set<std::string>& taken, bool caseInsensitive)
{
    std::set<std::string> folded;
    if (caseInsensitive) {
        for (const auto& name : taken) {
            folded.insert(caseKey(name));
        }
    }
    const auto& set = caseInsensitive ? folded : taken;
    auto isTaken = [&](const std::string& candidate) {
        return set.contains(caseInsensitive ? caseKey(candidate) : candidate);
    };
    std::string candidate = wanted;
    while (isTaken(candidate)) {
        candidate = RemotePath::uniqueName(candidate, {candidate});
    }
    return candidate;
}

} // namespace sorvel::core::NameUtil
