// One row of the sidebar's outline and the five sections it is grouped in. A node is created with its
// kind and keeps it; only section nodes receive children. The outline identifies rows by node identity,
// so every rebuild makes new nodes. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>

#include "Sorvel/Sidebar/SidebarSources.h"
#include "Sorvel/State/AppState.h"
#include "SorvelBase/Model/FinderTag.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace sorvel::app {

class SidebarItem {
public:
    enum class Section { favorites, locations, network, servers, tags };

    // The rows without a payload.
    struct ConnectNetwork {};
    struct NetworkAccessDenied {};
    struct AddServer {};
    using Kind = std::variant<Section, FavoriteItem, VolumeInfo, NetworkHost, ServerConfig, FinderTag,
                              ConnectNetwork, NetworkAccessDenied, AddServer>;

    // The payload is built in place: moving a whole Kind into the node trips GCC 12's
    // maybe-uninitialized analysis of the optionals inside the variant.
    template <typename Payload>
    explicit SidebarItem(const Payload& payload) : kind_(std::in_place_type<Payload>, payload)
    {
    }

    const Kind& kind() const { return kind_; }
    std::vector<std::shared_ptr<SidebarItem>> children;

    // The payload when the node is of that kind, else null.
    template <typename T> const T* as() const { return std::get_if<T>(&kind_); }
    bool isSection() const { return as<Section>() != nullptr; }

private:
    Kind kind_;
};

using SidebarSection = SidebarItem::Section;

// In display order.
const std::vector<SidebarSection>& allSidebarSections();
// "favorites", "locations", "network", "servers", "tags": what the collapsed state stores.
std::string_view rawValue(SidebarSection section);
// None for a string that names no section.
std::optional<SidebarSection> sidebarSectionFromRaw(std::string_view raw);
// "Favorites", "Locations", "Network", "SSH Servers", "Tags", localised.
QString title(SidebarSection section);

} // namespace sorvel::app
