// Batch-rename rules: the rule applied to each base name, then every check over the whole batch.
#include "SorvelCore/Rename/BatchRename.h"

#include <QList>
#include <QString>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::core::BatchRename {

namespace {

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool isValidUtf8(const std::string& text) { return qtext(text).toStdString() == text; }

// Case-insensitive replacement of every occurrence. Names that are not UTF-8 are matched by their bytes,
// so that no byte of them is ever rewritten by a decoding round trip.
std::string replaceIgnoringCase(const std::string& base, const std::string& find, const std::string& with)
{
    if (find.empty()) {
        return base;
    }
    if (isValidUtf8(base) && isValidUtf8(find)) {
        return qtext(base).replace(qtext(find), qtext(with), Qt::CaseInsensitive).toStdString();
    }
    std::string out;
    std::size_t at = 0;
    for (auto hit = base.find(find); hit != std::string::npos; hit = base.find(find, at)) {
        out.append(base, at, hit - at).append(with);
        at = hit + find.size();
    }
    return out.append(base, at);
}

// Unicode space separators and the tab; line breaks are not blank here.
bool isBlank(const std::string& name)
{
    for (QChar c : qtext(name)) {
        if (c != u'\t' && c.category() != QChar::Separator_Space) {
            return false;
        }
    }
    return true;
}

std::string newName(const Entry& entry, const Change& change, std::size_t index, std::size_t width)
{
    RemotePath::Split split{entry.name, std::nullopt};
    if (!entry.isFolder) {
        split = RemotePath::splitExtension(entry.name);
    }
    std::string base;
    switch (change.kind) {
    case Change::Kind::replace:
        base = replaceIgnoringCase(split.base, change.find, change.with);
        break;
    case Change::Kind::add:
        base = change.before ? change.text + split.base : split.base + change.text;
        break;
    case Change::Kind::format: {
        auto counter = std::to_string(static_cast<long long>(change.start) + static_cast<long long>(index));
        auto zeros = width > counter.size() ? width - counter.size() : 0;
        base = change.name + " " + std::string(zeros, '0') + counter;
        break;
    }
    }
    return split.ext ? base + "." + *split.ext : base;
}

std::optional<Problem::Kind> firstProblem(const std::string& name, const std::set<std::string>& ownKeys,
                                          const std::set<std::string>& existingKeys, std::set<std::string>& seen,
                                          NameRules rules)
{
    if (name == "." || isBlank(name)) {
        return Problem::Kind::empty;
    }
    if (name.find('/') != std::string::npos || (rules.refusesColon && name.find(':') != std::string::npos)) {
        return Problem::Kind::invalidCharacter;
    }
    auto key = matchKey(name);
    if (!seen.insert(key).second) {
        return Problem::Kind::duplicate;
    }
    if (!ownKeys.contains(key) && existingKeys.contains(key)) {
        return Problem::Kind::exists;
    }
    return std::nullopt;
}

} // namespace

Change Change::replace(std::string find, std::string with)
{
    Change change;
    change.kind = Kind::replace;
    change.find = std::move(find);
    change.with = std::move(with);
    return change;
}

Change Change::add(std::string text, bool before)
{
    Change change;
    change.kind = Kind::add;
    change.text = std::move(text);
    change.before = before;
    return change;
}

Change Change::format(std::string name, int start)
{
    Change change;
    change.kind = Kind::format;
    change.name = std::move(name);
    change.start = start;
    return change;
}

std::string Problem::message() const
{
    switch (kind) {
    case Kind::empty:
        return L("A new name would be empty.");
    case Kind::invalidCharacter:
        return L("\u201c%@\u201d contains \u201c/\u201d or \u201c:\u201d.", name);
    case Kind::duplicate:
        return L("Several items would be named \u201c%@\u201d.", name);
    case Kind::exists:
        return L("An item named \u201c%@\u201d already exists in this folder.", name);
    }
    return {};
}

namespace {

bool isCased(char32_t c)
{
    return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c);
}

bool isCaseIgnorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return c == U'\'' || c == U'.' || c == U':' || c == U'\u00B7' || c == U'\u2018' || c == U'\u2019' ||
               c == U'\u2024' || c == U'\u2027';
    }
}

// A capital sigma lowers to the final form at the end of a word: after a cased letter and before none,
// case-ignorable marks skipped on both sides.
bool isFinalSigma(const QList<uint>& text, qsizetype at)
{
    auto before = at - 1;
    while (before >= 0 && isCaseIgnorable(text[before])) {
        --before;
    }
    if (before < 0 || !isCased(text[before])) {
        return false;
    }
    auto after = at + 1;
    while (after < text.size() && isCaseIgnorable(text[after])) {
        ++after;
    }
    return after == text.size() || !isCased(text[after]);
}

} // namespace

std::string matchKey(const std::string& name)
{
    // Lowered one code point at a time so that the one context-dependent rule of the default lower
    // case, the final sigma, can be applied; every other mapping is context-free.
    const QList<uint> text = qtext(name).normalized(QString::NormalizationForm_C).toUcs4();
    QString lowered;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == U'\u03A3') {
            lowered += isFinalSigma(text, i) ? QChar(u'\u03C2') : QChar(u'\u03C3');
            continue;
        }
        const auto c = static_cast<char32_t>(text[i]);
        lowered += QString::fromUcs4(&c, 1).toLower();
    }
    return lowered.toStdString();
}

Result newNames(const std::vector<Entry>& entries, const Change& change, const std::set<std::string>& existing,
                NameRules rules)
{
    auto last = static_cast<long long>(entries.size()) - 1;
    if (change.kind == Change::Kind::format) {
        last += change.start;
    }
    const auto width = std::to_string(last).size();

    std::vector<std::string> names;
    names.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        names.push_back(newName(entries[i], change, i, width));
    }

    std::set<std::string> ownKeys;
    for (const auto& entry : entries) {
        ownKeys.insert(matchKey(entry.name));
    }
    std::set<std::string> existingKeys;
    for (const auto& name : existing) {
        existingKeys.insert(matchKey(name));
    }
    std::set<std::string> seen;
    for (const auto& name : names) {
        if (auto kind = firstProblem(name, ownKeys, existingKeys, seen, rules)) {
            return Problem{*kind, name};
        }
    }
    return names;
}

bool refusesColon(const std::string& fsType)
{
    return fsType == "vfat" || fsType == "msdos" || fsType == "exfat" || fsType == "cifs" || fsType == "smb3";
}

NameRules rulesFor(const std::string& folderPath)
{
    auto mount = platform::MountTable::mountFor(platform::MountTable::current(), folderPath);
    return NameRules{mount && refusesColon(mount->fsType)};
}

} // namespace sorvel::core::BatchRename
