/*
 * Turns a pane's raw listings into the sorted, filtered lists it shows, with the changes from what
 * it showed before. `run` picks the positions that pass the text and tag filters, orders them and
 * resolves them to list entries; child listings are sorted but not filtered. Name matching folds
 * both sides to one form, with a shorter path for ASCII names. The functions work on their
 * arguments alone, which lets the caller run them on a worker thread.
 */
#include "Sorvel/Panes/PaneFilter.h"

#include <algorithm>
#include <utility>

namespace sorvel::app {

namespace PaneFilter {

namespace {

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool isMark(QChar c)
{
    auto category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

QString trimmedSearchText(const QString& text)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text[first])) {
        ++first;
    }
    while (last > first && blank(text[last - 1])) {
        --last;
    }
    return text.mid(first, last - first);
}

// Decomposing first splits an accented letter into base and mark, so that the mark can be dropped:
// "É" becomes "E" plus a mark, then "E", then "e". The compatibility form also turns the ligature
// "ﬁ" into "fi".
QString fold(const QString& text)
{
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (!isMark(c)) {
            kept.append(c);
        }
    }
    return kept.toCaseFolded();
}

NameMatcher::NameMatcher(const QString& text) : folded_(fold(text))
{
    QByteArray utf8 = folded_.toUtf8();
    if (isASCII(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
        ascii_ = utf8.toStdString();
    }
}

bool NameMatcher::matches(const std::string& name) const
{
    // A text made only of combining marks also folds to nothing, and then matches every name.
    if (folded_.isEmpty()) {
        return true;
    }
    // Most names are plain ASCII: there folding is lower-casing, and a text that folds to anything
    // else cannot occur in them.
    if (isASCII(name)) {
        // `ascii_` comes from the folded text, so "Réad" is held as "read" and is found in
        // "readme.md", the lowered form of "README.md".
        return ascii_ && asciiLower(name).find(*ascii_) != std::string::npos;
    }
    return fold(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))).contains(folded_);
}

// A null listing counts as 0. The lists shown before are not counted.
std::size_t Input::size() const
{
    std::size_t total = all ? all->size() : 0;
    for (const auto& [folder, listing] : rawChildren) {
        total += listing ? listing->size() : 0;
    }
    return total;
}

std::vector<std::size_t> filtered(const std::vector<FileItem>& items, const QString& filterText,
                                  const std::optional<std::string>& tagFilter)
{
    QString text = trimmedSearchText(filterText);
    NameMatcher matcher(text);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!text.isEmpty() && !matcher.matches(item.name)) {
            continue;
        }
        // Tag names compare exactly, case included, unlike file names.
        if (tagFilter && std::none_of(item.tags.begin(), item.tags.end(),
                                      [&](const FinderTag& tag) { return tag.name == *tagFilter; })) {
            continue;
        }
        kept.push_back(i);
    }
    return kept;
}

ItemList sorted(const Listing& listing, const SortDescriptor& sort)
{
    ItemList list = itemsAt(listing, sort.order(*listing));
    list->makeIndex();
    return list;
}

Output run(const Input& input)
{
    Output output;
    const Listing& all = input.all ? input.all : emptyListing();
    // A text of nothing but spaces and tabs is no filter and takes the plain sorted path.
    bool filtering = !trimmedSearchText(input.filterText).isEmpty() || input.tagFilter.has_value();
    output.items = filtering ? itemsAt(all, input.sort.order(*all, filtered(*all, input.filterText, input.tagFilter)))
                             : sorted(all, input.sort);
    output.changes = ItemChanges::between(input.shown, output.items);
    if (filtering) {
        output.items->makeIndex();
    }
    output.children.reserve(input.rawChildren.size());
    for (const auto& [folder, raw] : input.rawChildren) {
        ItemList children = sorted(raw ? raw : emptyListing(), input.sort);
        auto shown = input.shownChildren.find(folder);
        // A folder with no list shown yet passes null as the old list.
        ItemChanges changes = ItemChanges::between(shown == input.shownChildren.end() ? nullptr : shown->second, children);
        output.children.push_back({folder, raw, std::move(children), std::move(changes)});
    }
    return output;
}

} // namespace PaneFilter

} // namespace sorvel::app
