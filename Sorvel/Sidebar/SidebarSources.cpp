/*
 * Fills the table of functions through which the sidebar reaches volumes, network mounts and tags,
 * and hands out the one table that the whole program shares. The members left unset here stay
 * empty, so callers test those before calling them.
 */
#include "Sorvel/Sidebar/SidebarSources.h"

#include "Sorvel/Concurrency/OffMainThread.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"

namespace sorvel::app {

SidebarServices SidebarServices::defaults()
{
    SidebarServices services;
    services.volumes = [] { return core::VolumeMonitor::shared().volumes(); };
    services.observeVolumes = [](std::function<void()> changed) -> std::shared_ptr<void> {
        return core::VolumeMonitor::shared().observe([changed = std::move(changed)](auto) { changed(); });
    };
    // The volume is copied into the work, as the caller's reference may be gone when it runs. The
    // default stop token never asks for a stop.
    services.ejectVolume = [](const VolumeInfo& volume, std::function<void(std::exception_ptr)> done) {
        runOffMainThread(
            std::stop_token{}, [volume] { core::VolumeMonitor::shared().eject(volume); },
            [done = std::move(done)](Outcome<void> ejected) { done(ejected.error()); });
    };
    services.preferringAddress = core::NetworkMounter::preferringAddress;
    services.mountShare = [](const std::string& url, core::MountInteraction& interaction) {
        return core::NetworkMounter::mount(url, std::nullopt, std::nullopt, &interaction);
    };
    services.ethernetRemountPlan = core::NetworkMounter::ethernetRemountPlan;
    services.mountStatuses = [](const std::vector<std::string>& paths,
                                const std::map<std::string, core::NetworkLinks::LinkKind>& kinds) {
        return core::NetworkLinks::mountStatuses(paths, kinds);
    };
    services.tags = [] { return core::TagService::standardTags(); };
    return services;
}

SidebarServices& sidebarServices()
{
    // Built on the first call. Callers get a reference, so a member replaced later is seen at the
    // next lookup.
    static SidebarServices services = SidebarServices::defaults();
    return services;
}

} // namespace sorvel::app
