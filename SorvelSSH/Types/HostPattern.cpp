#include "SorvelSSH/Types/HostPattern.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace sorvel::ssh {

namespace {

// Star-and-question-mark matching over any sequence of comparable "characters"; only the latest star
// is retried, which is enough for these two wildcards.
template <typename Sequence>
bool matchSequences(const Sequence& pattern, const Sequence& text, auto star, auto any)
{
    std::size_t p = 0;
    std::size_t t = 0;
    bool haveStar = false;
    std::size_t starAt = 0;
    std::size_t mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == star) {
            haveStar = true;
            starAt = p;
            mark = t;
            ++p;
        } else if (p < pattern.size() && (pattern[p] == any || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (haveStar) {
            p = starAt + 1;
            ++mark;
            t = mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == star) {
        ++p;
    }
    return p == pattern.size();
}

bool isPlainASCII(std::string_view s)
{
    for (unsigned char c : s) {
        // CR LF is one grapheme cluster, so a CR leaves the byte-wise path.
        if (c >= 0x80 || c == '\r') {
            return false;
        }
    }
    return true;
}

std::vector<QString> graphemes(std::string_view utf8)
{
    // Full Unicode lower-casing, then NFC so that canonically equivalent characters compare equal.
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                    .toLower()
                    .normalized(QString::NormalizationForm_C);
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype last = 0;
    while (finder.toNextBoundary() != -1) {
        qsizetype at = finder.position();
        if (at > last) {
            out.push_back(s.mid(last, at - last));
        }
        last = at;
    }
    return out;
}

} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    if (isPlainASCII(pattern) && isPlainASCII(text)) {
        std::string p(pattern);
        std::string t(text);
        for (auto& c : p) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        for (auto& c : t) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return matchSequences(p, t, '*', '?');
    }
    return matchSequences(graphemes(pattern), graphemes(text), QStringLiteral("*"), QStringLiteral("?"));
}

bool patternListMatches(const std::vector<std::string>& patterns, std::string_view host)
{
    bool matched = false;
    for (const auto& pattern : patterns) {
        if (!pattern.empty() && pattern[0] == '!') {
            if (wildcardMatch(std::string_view(pattern).substr(1), host)) {
                return false;
            }
        } else if (wildcardMatch(pattern, host)) {
            matched = true;
        }
    }
    return matched;
}

} // namespace sorvel::ssh
