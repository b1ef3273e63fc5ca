// The keys and their English texts. Each text is marked with L(...) so that the translation check of
// the program finds it like any text passed to L.
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"

#include <map>

#include "SorvelBase/Text/Localization.h"

namespace sorvel::diskusage {

namespace {

// Marks an English text of the table; the translation happens at look-up.
constexpr const char* L(const char* english)
{
    // Hands back the pointer it was given, so the table holds the literal itself, which lives as
    // long as the program.
    return english;
}

// Built on the first call and shared by the look-ups below. The transparent std::less<> lets
// find() take a std::string_view directly, so a look-up needs no temporary std::string.
const std::map<std::string, const char*, std::less<>>& table()
{
    // A key written twice here would compile and leave a single entry, so a new key has to be
    // checked against the list by hand.
    static const std::map<std::string, const char*, std::less<>> entries{
        {"a11y.collapse", L("Collapse")},
        {"a11y.expand", L("Expand")},
        {"a11y.row", L("%@, %@, %@")},
        {"a11y.sortBy", L("Sort by %@")},
        {"access.message", L("This location cannot be read with the access the program has.")},
        {"access.title", L("Access Needed")},
        {"banner.partial", L("Some protected folders were left out of this scan (%@ unreadable).")},
        {"banner.unreadable", L("%@ items could not be read; their space is not counted in the folders.")},
        {"bar.tooltip", L("%@: %@ (%@)")},
        {"column.delta", L("Change")},
        {"column.name", L("Name")},
        {"column.percent", L("Share")},
        {"column.size", L("Size")},
        {"empty.message", L("Choose a disk or a folder, then scan it to see what takes up its space.")},
        {"empty.title", L("Nothing Scanned Yet")},
        {"error.noTarget", L("The chosen disk is no longer available.")},
        {"error.scanFailed", L("The scan did not finish: %@")},
        {"error.title", L("The Scan Did Not Finish")},
        {"growth.empty", L("Nothing grew since the previous scan.")},
        {"growth.title", L("Growth since %@")},
        {"menu.copyPath", L("Copy Path")},
        {"menu.openInPane", L("Open in Pane")},
        {"menu.reveal", L("Show in File Manager")},
        {"noise.help", L("Groups the items smaller than a hundredth of the scan into one row.")},
        {"noise.toggle", L("Fold small items")},
        {"outline.rowCount", L("%@ rows")},
        {"progress.bytes", L("%@ read")},
        {"progress.elapsed", L("%@ elapsed")},
        {"progress.items", L("%@ items")},
        {"progress.label", L("Scan progress")},
        {"progress.rate", L("%@ items/s")},
        {"row.folded", L("%@ smaller items (%@)")},
        {"row.ownFiles", L("Files in this folder (%@)")},
        {"row.unreadable", L("This folder could not be read.")},
        {"summary.capacity", L("%@ disk: %@ used, %@ free")},
        {"summary.date", L("scanned %@")},
        {"summary.scanned", L("%@ in %@ items, read in %@")},
        {"toolbar.cancel", L("Cancel")},
        {"toolbar.choose", L("Choose")},
        {"toolbar.chooseFolder", L("Choose Folder…")},
        {"toolbar.chooseFolderMessage", L("Choose a folder to scan")},
        {"toolbar.folder", L("Folder: %@")},
        {"toolbar.rescan", L("Rescan")},
        {"toolbar.scan", L("Scan")},
        {"toolbar.target", L("What to Scan")},
        {"toolbar.volumeLabel", L("%@ (%@ of %@)")},
        {"treemap.accessibility", L("Treemap")},
        {"treemap.tooltip", L("%@ · %@")},
    };
    return entries;
}

} // namespace

// A missing key comes back as its own text, so a mistyped key shows up in the window as, say,
// "toolbar.scna" and raises no error.
std::string DiskUsageUILocalization::string(std::string_view key)
{
    const auto& entries = table();
    auto it = entries.find(key);
    if (it == entries.end()) {
        return std::string(key);
    }
    // Translation is asked for at each call and its result is not stored, which is why the table
    // can stay constant and hold English only.
    return localizedTemplate(it->second);
}

// Goes through string(), so an unknown key becomes the template itself. With the English text,
// "growth.title" and the argument "Monday" give "Growth since Monday".
std::string DiskUsageUILocalization::format(std::string_view key, const std::vector<std::string>& arguments)
{
    return formatTemplate(string(key), arguments);
}

// Does its own table look-up and does not call string(), because string() translates without a
// count, and the plural form has to be chosen before the placeholders are filled.
std::string DiskUsageUILocalization::formatCounted(std::string_view key,
                                                   const std::vector<FormatArgument>& arguments)
{
    auto it = table().find(key);
    if (it == table().end()) {
        return formatTemplate(key, arguments);
    }
    // The arguments serve twice: first pluralCount takes from them the number that selects the
    // plural form, then formatTemplate writes the same arguments into the template found.
    return formatTemplate(localizedTemplate(it->second, pluralCount(arguments)), arguments);
}

// The keys come out in ascending order, since the map is sorted. They are copies, so the caller
// may keep or change the list.
std::vector<std::string> DiskUsageUILocalization::keys()
{
    std::vector<std::string> all;
    for (const auto& [key, english] : table()) {
        all.push_back(key);
    }
    return all;
}

} // namespace sorvel::diskusage
