#include "SorvelCore/Util/NameUtil.h"

#include <QString>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::core::NameUtil {

namespace {

std::string lowerValidRun(std::string_view run)
{
    return QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())).toLower().toStdString();
}

// Letters lower-cased; a byte that is not part of valid UTF-8 stays that byte, so two names that
// differ only in such bytes stay different (decoding would make both U+FFFD).
std::string lower(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t n = UTF8::sequenceLength(text, i); n > 0) {
            i += n;
            continue;
        }
        out += lowerValidRun(std::string_view(text).substr(runStart, i - runStart));
        out += text[i];
        runStart = ++i;
    }
    out += lowerValidRun(std::string_view(text).substr(runStart));
    return out;
}

} // namespace

std::string caseKey(const std::string& name)
{
    return lower(name);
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
