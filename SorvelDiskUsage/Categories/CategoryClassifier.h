// The rules that give every file, package and folder met in a scan its category: a fixed extension
// table, package and folder rules, and the MIME database for extensions the table does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"

namespace sorvel::diskusage {

namespace CategoryClassifier {

// Folder names whose contents are developer material; compared exactly, bytes and case.
const std::unordered_set<std::string_view>& developerDirectoryNames();
// Absolute paths below which everything is system material, in the order they are tried.
const std::vector<std::string_view>& systemRoots();
const std::unordered_set<std::string_view>& applicationPackageExtensions();
const std::unordered_set<std::string_view>& knownPackageExtensions();
const std::unordered_set<std::string_view>& developerPackageExtensions();

// Every extension argument is lower case, without the dot.
FileCategory category(std::optional<std::string_view> extension);
FileCategory category(std::string_view fileName, std::optional<FileCategory> inherited);
// The text after the last "." in lower case (ASCII letters only: names are bytes); none for a name
// without a dot, a name whose only dot comes first, and a name ending with a dot.
std::optional<std::string> lowercasedExtension(std::string_view name);
// The extension a file is classified by, and the key of a per-extension cache in front of
// category(extension): lowercasedExtension, except that a versioned shared library, a name whose
// suffixes are "so" followed only by version numbers ("libc.so.6", "libstdc++.so.6.0.30"), gives "so".
// A rule of this program: the MIME database would read the last number as a manual page section.
std::optional<std::string> classifyingExtension(std::string_view name);
bool isPackage(std::optional<std::string_view> extension);
std::optional<FileCategory> packageCategory(std::optional<std::string_view> extension);
std::optional<FileCategory> directoryCategory(std::string_view name, std::string_view path,
                                              std::optional<FileCategory> inherited);
// The category the MIME database gives a file with this extension; `other` when it knows none. Where
// several types match the extension equally, the category whose test comes first in the conformance
// order wins (images, videos, audio, archives, applications, developer, documents): a ".pm" file is a
// Perl module, not a PageMaker document.
FileCategory utTypeCategory(std::string_view extension);

// The number of entries of the fixed extension table.
std::size_t staticTableSize();

} // namespace CategoryClassifier

} // namespace sorvel::diskusage
