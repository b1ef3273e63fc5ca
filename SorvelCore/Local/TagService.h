// Finder tags of local items: read from and written to the tag attribute (a property list of
// "name\ncolour" texts), mirrored to user.xdg.tags for other Linux programs, with the label colour in
// the FinderInfo attribute. Every change returns the previous lists for undo.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SorvelBase/Model/FinderTag.h"
#include "SorvelCore/Local/XAttr.h"

namespace sorvel::core {

// Path → the item's complete tag list before a change; an empty list means no tags.
using SavedTags = std::map<std::string, std::vector<FinderTag>>;

namespace TagService {

// Whether two tag names name one tag: the same text after canonical composition, letter case aside.
bool sameName(const std::string& a, const std::string& b);
// Logs a debug event "read tags".
std::vector<FinderTag> tags(const std::string& path);
// Never fails. With a name set, attributes the set lacks are not read.
std::vector<FinderTag> tags(const std::string& path, const std::optional<std::set<std::string>>& xattrNames);
// None when the bytes are not a property list holding an array of texts.
std::optional<std::vector<FinderTag>> parse(const XAttr::Bytes& bytes);
XAttr::Bytes encode(const std::vector<FinderTag>& tags);
// Merges names that differ only in letter case, writes or removes the attributes, syncs the label.
void write(const std::vector<FinderTag>& tags, const std::string& path);
void syncFinderInfoLabel(const std::string& path, TagColor color);
void setTags(const std::vector<FinderTag>& tags, const std::string& path);
// All-or-nothing: a failed write puts every visited item's list back and rethrows.
SavedTags add(const FinderTag& tag, const std::vector<std::string>& paths);
SavedTags remove(const std::string& name, const std::vector<std::string>& paths);
SavedTags removeAll(const std::vector<std::string>& paths);
// Tries every entry; the first failure is thrown at the end.
void restore(const SavedTags& saved);
std::vector<FinderTag> standardTags(bool includeCustom = true);
std::vector<FinderTag> customTags();
// The custom tags of a synced Finder preference file, for tests and customTags().
std::vector<FinderTag> customTags(const std::string& finderPlistPath);
std::string fallbackName(TagColor color);

} // namespace TagService

} // namespace sorvel::core
