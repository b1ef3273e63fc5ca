/*
 * Converts the sidebar's sections to their raw strings and localised titles, and finds a section
 * again from its raw string.
 */
#include "Sorvel/Sidebar/SidebarItem.h"

#include "Sorvel/State/Localization.h"

namespace sorvel::app {

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::vector<SidebarSection>& allSidebarSections()
{
    static const std::vector<SidebarSection> sections{SidebarSection::favorites, SidebarSection::locations,
                                                      SidebarSection::network, SidebarSection::servers,
                                                      SidebarSection::tags};
    return sections;
}

std::string_view rawValue(SidebarSection section)
{
    switch (section) {
    case SidebarSection::favorites:
        return "favorites";
    case SidebarSection::locations:
        return "locations";
    case SidebarSection::network:
        return "network";
    case SidebarSection::servers:
        return "servers";
    case SidebarSection::tags:
        break;
    }
    return "tags";
}

// Searches the section list by rawValue, so both directions share one set of strings. A section
// missing from that list would not be found. The comparison is exact: "tags" matches, "Tags" gives
// none.
std::optional<SidebarSection> sidebarSectionFromRaw(std::string_view raw)
{
    for (auto section : allSidebarSections()) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

QString title(SidebarSection section)
{
    switch (section) {
    case SidebarSection::favorites:
        return L("Favorites");
    case SidebarSection::locations:
        return L("Locations");
    case SidebarSection::network:
        return L("Network");
    case SidebarSection::servers:
        return L("SSH Servers");
    case SidebarSection::tags:
        break;
    }
    return L("Tags");
}

} // namespace sorvel::app
